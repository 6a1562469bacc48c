/*
 * Keeps the shell context set at startup and decides, from the server's current-user record,
 * whether a module action is allowed.
 */
#include "app/app.hpp"

#include <fmt/format.h>

#include "common/log.hpp"

namespace corvalen {

void App::startup(ShellContext* ctx) {
  // Release pairs with the acquire in ctx(), so a thread that sees the pointer also sees the
  // context behind it.
  ctx_.store(ctx, std::memory_order_release);
  log::line("[App] Corvalen 360 Desktop started (online-first mode)");
}

bool permits(const api::MeResponse& me, std::string_view module, std::string_view action) {
  if (me.is_owner) return true;
  for (const api::PermissionInfo& p : me.permissions) {
    if (p.module != module) continue;
    // Any action other than these four never matches, so only an owner passes it.
    if ((action == "view" && p.can_view) || (action == "create" && p.can_create) ||
        (action == "edit" && p.can_edit) || (action == "delete" && p.can_delete)) {
      return true;
    }
  }
  return false;
}

Status App::requirePerm(std::string_view module, std::string_view action) {
  auto me = api::Me(client_);
  if (!me) return wrap("auth check failed", me.error());
  if (!*me) return fail("auth check failed: the server named no signed-in user");
  if (!permits(**me, module, action)) return fail(fmt::format("permission denied: {}/{}", module, action));
  return {};
}

}  // namespace corvalen
