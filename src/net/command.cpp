#include "net/command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/strings.h"
#include "net/json_value.h"

bool CommandQueue::push(Command &&command) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.size() >= kMaxQueuedCommands) return false;
        pending_.push_back(std::move(command));
    }
    wake_.notify();
    return true;
}

long long resizeDelta(const Command &command) {
    auto it = command.args.find("delta");
    if (it == command.args.end()) return 1;
    // leadingInt saturates; the clamp keeps negation safe.
    constexpr long long kFar = 1000000;
    const long long d = leadingInt(it->second, true);
    return d > kFar ? kFar : d < -kFar ? -kFar : d;
}

bool CommandQueue::pop(Command &out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty()) return false;
    out = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

void CommandQueue::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
}

void CommandQueue::waitForWork(int timeoutMs) {
    // The descriptor stays readable from a push until this drain, so a push
    // between the caller's last pop and this wait ends it at once.
    if (wake_.wait(timeoutMs)) wake_.drain();
}

namespace {

// A member value as the text a command field holds: strings unchanged,
// integers in decimal, other numbers as %.6g, booleans as words, and null,
// arrays and objects as "".
std::string argText(const jv::Value &v) {
    char buf[64];
    switch (v.kind) {
    case jv::Kind::String:
        return v.text;
    case jv::Kind::Number:
        if (v.isInt)
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.integer));
        else
            std::snprintf(buf, sizeof buf, "%.6g", v.number);
        return buf;
    case jv::Kind::Bool:
        return v.boolean ? "true" : "false";
    default:
        return "";
    }
}

} // namespace

namespace {

// The reply a relay of this program sends when it has nothing queued: no
// commands, and the push's nonce in hex. Read without building a tree (a
// pusher gets it several times a second); any other text, even one that
// means the same, goes through the parser.
bool readEmptyListReply(std::string_view json, std::string *nonce) {
    constexpr std::string_view kHead = R"({"commands":[],"nonce":")";
    constexpr std::string_view kTail = R"("})";
    constexpr size_t kLongestNonce = 64; // well inside the parser's string bound
    if (json.size() < kHead.size() + kTail.size() ||
        json.size() > kHead.size() + kLongestNonce + kTail.size() ||
        json.substr(0, kHead.size()) != kHead || json.substr(json.size() - kTail.size()) != kTail)
        return false;
    const std::string_view hex =
        json.substr(kHead.size(), json.size() - kHead.size() - kTail.size());
    for (const char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    if (nonce) nonce->assign(hex);
    return true;
}

} // namespace

std::vector<Command> commandsFromJson(const std::string &json, std::string *nonce) {
    std::vector<Command> out;
    if (nonce) nonce->clear();
    if (readEmptyListReply(json, nonce)) return out;
    jv::Value doc;
    if (!jv::parse(json, doc, jv::kPeerLimits) || doc.kind != jv::Kind::Object) return out;
    if (nonce) *nonce = doc.getStr("nonce", "");
    const jv::Value *list = doc.find("commands");
    if (list == nullptr || list->kind != jv::Kind::Array) return out;
    long long resizeBudget = kMaxResizeStepsPerReply;
    for (const jv::Value &item : list->elements) {
        if (out.size() >= kMaxCommandsPerReply) break;
        if (item.kind != jv::Kind::Object) continue;
        Command c;
        c.cmd = item.getStr("cmd", "");
        if (c.cmd.empty()) continue;
        for (const auto &[name, value] : item.entries)
            if (name != "cmd") c.args[name] = argText(value);
        if (c.cmd == "resize") {
            const long long delta = resizeDelta(c);
            const long long steps = std::min(delta < 0 ? -delta : delta, resizeBudget);
            if (delta != 0 && steps == 0) continue;
            resizeBudget -= steps;
            if (steps != (delta < 0 ? -delta : delta))
                c.args["delta"] = std::to_string(delta < 0 ? -steps : steps);
        }
        out.push_back(std::move(c));
    }
    return out;
}
