#pragma once
// Files the game could not use are said out loud: a level object, a font or a shader that is silently dropped
// leaves an invisible car or a black road with no hint why. Each file is reported once per run, on standard
// error and in the message log, with the reason.
#include <string>

namespace Game {

// "Could not load <file>: <reason>", once per file name (letter case ignored) however often it is retried.
void reportLoadFailure(const std::string& file, const std::string& reason);

// Why the file cannot be opened ("the file is missing", "the file cannot be read"), or "" when it can: a
// loader's reason when the file is not there, before blaming its contents.
std::string fileOpenProblem(const std::string& file);

} // namespace Game
