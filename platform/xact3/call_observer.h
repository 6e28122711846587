#pragma once
// Tests watch the calls the adapter makes into the audio library, in order, by the library's function names.
#include <functional>
#include <string_view>

namespace platform {

using Xact3CallObserver = std::function<void(std::string_view call)>;

// An empty observer stops watching.
void setXact3CallObserver(Xact3CallObserver observer);

namespace xact3 {
void reportCall(std::string_view call);
} // namespace xact3

} // namespace platform
