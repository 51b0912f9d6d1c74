// The error, information and confirm boxes.
//
// With a display they are modal system message boxes. Headless, or when no box can be
// shown, the box's text goes to standard error and a confirm box answers with the
// configured default.
#pragma once

#include <string_view>

#include "core/estring.h"

namespace tsumugi::platform {

enum class BoxKind { Error, Information, Confirm };
// Numbered as the Windows dialog results, which scripts and plug-ins may have seen.
enum class BoxResult { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

struct DialogSettings {
    bool headless = false;
    BoxResult confirmDefault = BoxResult::Yes;
};

struct BoxRequest {
    BoxKind kind = BoxKind::Information;
    EString message;      // engine text
    EString labels[3];    // non-empty ones replace the Yes, No, Cancel captions
    bool withCancel = false;  // confirm boxes: Yes/No/Cancel instead of Yes/No
};

BoxResult showBox(const DialogSettings& settings, const BoxRequest& request);

// Title of each kind: "Error", "Information", "Confirm".
const char* boxTitle(BoxKind kind);

}  // namespace tsumugi::platform
