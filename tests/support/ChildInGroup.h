#pragma once
// The child's side of starting a program from a test: fork first, then call this in the child.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// Puts the child in a process group of its own (so that a wrapper's children end with it), adds the variables (an
// empty value removes one), sends standard error into the file and runs command from folder. Never returns: exit
// code 127 when the program cannot be started.
[[noreturn]] inline void execChildInGroup(std::vector<std::string> command,
                                          const std::map<std::string, std::string>& variables,
                                          const std::string& errors, const char* folder) {
    setpgid(0, 0);
    for (const auto& [name, value] : variables)
        value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    if (!freopen(errors.c_str(), "w", stderr))
        _exit(127);
    std::vector<char*> arguments;
    for (std::string& word : command)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    if (chdir(folder) == 0)
        execvp(arguments[0], arguments.data());
    _exit(127);
}
