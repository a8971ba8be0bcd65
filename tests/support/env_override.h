// An environment variable set or removed for the lifetime of the object.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets or removes one environment variable and restores it afterwards.
class EnvOverride {
public:
    EnvOverride(const char *name, const char *value) : key(name) {
        if (const char *old = std::getenv(name)) previous = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        if (previous)
            setenv(key.c_str(), previous->c_str(), 1);
        else
            unsetenv(key.c_str());
    }

private:
    std::string key;
    std::optional<std::string> previous;
};
