// JSON string text for the stand-ins' logs and event lines: any bytes a
// stand-in is handed (request bytes, window titles, arguments) become valid
// JSON. Plain C++, no Windows calls.
#ifndef STANDINS_COMMON_JSON_ESCAPE_H_
#define STANDINS_COMMON_JSON_ESCAPE_H_

#include <string>

namespace standin {

// How backspace and form feed are written. Both forms are valid JSON; each
// log keeps the form its readers have always been given: the service's
// request log writes "\b" and "\f", the engine's event lines "\u0008" and
// "\u000c".
enum class BackspaceFormFeed { kShortEscapes, kUnicodeEscapes };

// Returns `text` as the inside of a JSON string (no quotes): quote, backslash
// and every control byte escaped ("\n", "\r", "\t", backspace and form feed
// as `form` says, the others as "\u00XX", DEL as "\u007f"); well-formed
// UTF-8 sequences pass through; each byte that is not part of one (overlong
// forms, surrogates and code points above U+10FFFF included) becomes
// "\ufffd". Never fails. Any thread.
std::string EscapeJson(const std::string& text, BackspaceFormFeed form);

}  // namespace standin

#endif  // STANDINS_COMMON_JSON_ESCAPE_H_
