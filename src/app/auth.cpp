/*
 * Registers the session methods: server address, school check, sign-in, sign-out, current user and
 * password change, all without a permission gate.
 */
#include <fmt/format.h>

#include "app/methods.hpp"
#include "common/log.hpp"

namespace corvalen {

void registerAuthMethods(bridge::Registry& registry, App& app) {
  // The event stream belongs to the old server and session: both close it.
  registry.add("SetServerURL", {"url"}, [&app](std::string url) {
    app.client().SetBaseURL(std::move(url));
    app.events().close();
  });

  registry.add("InitializeSchool", {"schoolId"}, [](std::int64_t schoolId) -> Status {
    // Only a positive ID passes; this method checks and logs it but stores nothing.
    if (schoolId <= 0) return fail("invalid school ID");
    log::line(fmt::format("[Auth] School ID {} set for login", schoolId));
    return {};
  });

  registry.add("Login", {"schoolId", "email", "password"}, [&app](std::uint64_t schoolId, std::string email,
                               std::string password) -> Result<std::optional<api::LoginResponse>> {
    auto reply = api::Login(app.client(), schoolId, email, password);
    if (!reply) return std::unexpected(reply.error());
    // A successful reply without a user is turned into a failure, so the page never gets an empty
    // success.
    if (!*reply) return fail("sign-in failed: the server answered without a user");
    log::line(fmt::format("[Auth] Logged in as {} ({})", (*reply)->staff.name, (*reply)->staff.role));
    return reply;
  });

  registry.add("Logout", [&app] {
    // The stream is closed even when the logout call fails, and that call's own result is what the
    // page receives.
    auto done = api::Logout(app.client());
    app.events().close();
    return done;
  });
  registry.add("GetMe", [&app] { return api::Me(app.client()); });
  registry.add("IsAuthenticated", [&app] { return app.client().IsAuthenticated(); });
  registry.add("UpdatePassword", {"body"}, [&app](boost::json::value body) { return api::UpdatePassword(app.client(), body); });
}

}  // namespace corvalen
