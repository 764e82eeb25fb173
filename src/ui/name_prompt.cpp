// name_prompt: the first run's question for the player's name.
#include "ui/name_prompt.h"

#include "base/config.h"
#include "base/log.h"

#include <cstdio>
#include <cstring>

namespace {

// Asks for a player name while the settings still hold a default one. The window is drawn only
// while name_prompt_wanted holds, so nothing has to close it: keeping a name writes the flag which
// that check reads, and putting it off sets a variable that lasts until the process ends. The raw
// text stays in a static buffer between frames and reaches the settings only through
// name_prompt_clean.
char typed[16];
bool later; // put off for this run

} // namespace

bool name_prompt_wanted() {
    if (later)
        return false;
    const char* chosen = config_get("client", "name_chosen");
    if (chosen && strcmp(chosen, "1") == 0)
        return false;
    // Empty, the shipped file's "Player", or the built-in name of a file
    // that has none.
    return settings.name[0] == 0 || strcmp(settings.name, "Player") == 0 || strcmp(settings.name, "DEV_CLIENT") == 0;
}

std::string name_prompt_clean(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; p++) {
        unsigned char c = (unsigned char)*p;
        // Bytes from 0x7f up are dropped one by one, so a UTF-8 letter outside ASCII vanishes
        // whole.
        if (c >= 0x20 && c < 0x7f && c != '%' && c != '#')
            out += (char)c;
    }
    size_t start = out.find_first_not_of(' ');
    if (start == std::string::npos)
        return "";
    out = out.substr(start, out.find_last_not_of(' ') - start + 1);
    if (out.size() > 15)
        out.resize(15);
    // The cut can expose a space: fourteen letters, a space and more letters leave that space as
    // character 15.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool name_prompt_choose(const char* text) {
    std::string name = name_prompt_clean(text);
    if (name.empty())
        return false;
    snprintf(settings.name, sizeof settings.name, "%s", name.c_str());
    config_set("client", "name", settings.name);
    config_set("client", "name_chosen", "1");
    config_save();
    log_info("Name chosen: %s", settings.name);
    return true;
}

void name_prompt_draw(mu_Context* ctx, float scale) {
    if (!name_prompt_wanted())
        return;
    int w = (int)(460 * scale), h = (int)(72 * scale);
    mu_Rect rect = mu_rect((settings.xres - w) / 2, settings.yres - h - (int)(12 * scale), w, h);
    if (!mu_begin_window_ex(ctx, "Welcome! What should other players call you?", rect,
                            MU_OPT_NOCLOSE | MU_OPT_NORESIZE))
        return;
    mu_get_current_container(ctx)->rect = rect; // kept at the foot of the list
    int ok = ctx->text_width(nullptr, "Later", -1) * 3 / 2;
    // microui measures a negative width from the right edge, so the box stops short of two buttons
    // and OK short of one.
    int widths[] = {-2 * ok - 2 * ctx->style->spacing, -ok - ctx->style->spacing, -1};
    mu_layout_row(ctx, 3, widths, 0);
    bool submit = (mu_textbox_ex(ctx, typed, sizeof typed, 0) & MU_RES_SUBMIT) != 0;
    submit |= (mu_button_ex(ctx, "OK", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT) != 0;
    if (submit)
        name_prompt_choose(typed);
    if (mu_button_ex(ctx, "Later", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
        later = true;
    mu_end_window(ctx);
}
