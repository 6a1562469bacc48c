// Timetable and attendance, and the server's event stream that the timetable
// screen listens to: one row per bound method, with its gate.
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

void registerTimetableMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  // The stream carries only what the signed-in school may see; no gate of its own.
  registry.add("WaitServerEvents", {"after"}, [&app](std::uint64_t after) { return app.events().wait(after); });
  registry.add("CloseServerEvents", [&app] { app.events().close(); });
  // clang-format on
}

}  // namespace corvalen
