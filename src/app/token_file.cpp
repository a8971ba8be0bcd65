#include "app/token_file.h"

#include <fstream>
#include <sstream>

#include "app/paths.h"

std::string withServeToken(const std::string &text, const std::string &token) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    bool replaced = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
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
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
