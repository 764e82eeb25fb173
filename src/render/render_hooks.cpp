// render_hooks: the one record of the renderer's upward calls.
#include "render/render_hooks.h"

namespace {

RenderHooks hooks;

} // namespace

void render_set_hooks(RenderHooks h) {
    hooks = h;
}

const RenderHooks& render_hooks() {
    return hooks;
}
