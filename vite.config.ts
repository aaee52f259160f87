import { cp } from 'node:fs/promises';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import preact from '@preact/preset-vite';
import { alphaTab } from '@coderline/alphatab-vite';

const alphaTabDist = fileURLToPath(new URL('./node_modules/@coderline/alphatab/dist/', import.meta.url));

// The notation font ("/font/") and the SoundFont ("/soundfont/") are served at fixed paths, where the
// engine looks for them, and the licence texts beside the page; copied after the bundle so that
// emptying the output folder cannot lose them.
function engineFiles(): Plugin {
  let outDir = '';
  return {
    name: 'quillmere-engine-files',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    async writeBundle() {
      for (const folder of ['font', 'soundfont'])
        await cp(alphaTabDist + folder, `${outDir}/${folder}`, { recursive: true });
      // the licence texts, which the About box opens when the page runs in a browser
      for (const file of ['LICENSE.txt', 'THIRD-PARTY-LICENSES.txt']) await cp(file, `${outDir}/${file}`);
    },
  };
}

// Makes the engine's zip and XML writers reachable, so that saving can deflate with fflate, write
// its XML in one pass and make it in slices ahead of a save (see web/document/engine.ts). Nothing
// else in the engine changes.
function exposeZipWriter(): Plugin {
  return {
    name: 'quillmere-expose-zip-writer',
    transform(code, id) {
      if (!id.split('?')[0].endsWith('/alphaTab.core.mjs') || !/^class ZipWriter \{/m.test(code)) return null;
      const xml = /^class XmlWriter \{/m.test(code) ? ', XmlWriter as __XmlWriter' : '';
      const gpif = /^class GpifWriter \{/m.test(code) ? ', GpifWriter as __GpifWriter' : '';
      return { code: `${code}\nexport { ZipWriter as __ZipWriter${xml}${gpif} };\n`, map: null };
    },
  };
}

export default defineConfig({
  root: 'web',
  publicDir: 'public',
  base: '/',
  plugins: [preact(), alphaTab({ assetOutputDir: false }), engineFiles(), exposeZipWriter()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
    // One sheet, linked by the page itself: the editor and the theme preview load different code
    // but share every rule, in the order of the editor's imports (the themed rules last).
    cssCodeSplit: false,
  },
});
