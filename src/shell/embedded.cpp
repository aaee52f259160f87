// The table of the front end's files that the build embedded into the executable.
#include "assets.h"

extern "C" const uint8_t quillmere_assets_blob[];
extern "C" const uint8_t quillmere_icon_png[];
extern "C" const uint8_t quillmere_icon_png_end[];

namespace quillmere_lib::shell {
namespace {
struct IndexRow {
    const char* key;
    size_t offset;
    size_t size;
    size_t plain_size;
};
const IndexRow INDEX[] = {
#include "assets_index.inc"
    {nullptr, 0, 0, 0}};
}  // namespace

EmbeddedAssets embedded_assets() {
    std::vector<AssetEntry> entries;
    for (const IndexRow* r = INDEX; r->key; ++r)
        entries.push_back({r->key, {quillmere_assets_blob + r->offset, r->size}, r->plain_size});
    return EmbeddedAssets(std::move(entries));
}

std::span<const uint8_t> embedded_icon_png() {
    return {quillmere_icon_png, static_cast<size_t>(quillmere_icon_png_end - quillmere_icon_png)};
}

}  // namespace quillmere_lib::shell
