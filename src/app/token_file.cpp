/*
 * Edits the settings as text, line by line, so comments and unknown keys survive a new token.
 */
#include "app/token_file.h"

#include "base/paths.h"
#include "base/strings.h"
#include "base/text_file.h"

std::string withServeToken(const std::string &text, const std::string &token) {
    std::string out;
    bool replaced = false;
    for (std::string line : splitLines(text)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Without "=", find gives npos and the whole line is the key; "# serve_token = x" does not
        // match.
        if (!replaced && trimStr(line.substr(0, line.find('='))) == "serve_token") {
            line = "serve_token = " + token;
            replaced = true;
        }
        out += line;
        out += '\n';
    }
    if (!replaced) out += "serve_token = " + token + "\n";
    return out;
}

std::string readFileText(const std::string &path) {
    std::string text;
    // A read failing midway can leave partial text behind.
    if (readTextFile(path, text) != ReadStatus::Ok) text.clear();
    return text;
}
