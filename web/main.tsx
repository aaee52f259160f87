import { render } from 'preact';
import { invoke, isDesktop, listen } from './shell/bridge';

function App() {
  return (
    <main id="quillmere">
      <h1>Quillmere</h1>
    </main>
  );
}

async function quitApp(): Promise<void> {
  await invoke('quit_app').catch(() => {});
}

if (isDesktop) {
  void listen('quit-requested', () => void quitApp());
  void listen('close-requested', () => void quitApp());
}

render(<App />, document.getElementById('root')!);
