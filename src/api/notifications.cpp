/*
 * Wraps the notification endpoints. Listing and creating decode their replies, while marking read
 * and deleting return only a Status.
 */
#include "api/notifications.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

Result<std::vector<Notification>> ListNotifications(const Client& client) {
  return decoded<std::vector<Notification>>(client.get("/edu/api/v1/notifications"));
}

Result<Notification> CreateNotification(const Client& client, const CreateNotificationRequest& request) {
  return decoded<Notification>(client.doJSON("POST", "/edu/api/v1/notifications", request));
}

Status MarkNotificationRead(const Client& client, std::uint64_t id) {
  // The POST carries no body; the id in the path says which notification to mark.
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/notifications/{}/read", id)));
}

Status MarkAllNotificationsRead(const Client& client) {
  return ignored(client.doJSON("POST", "/edu/api/v1/notifications/read-all"));
}

Status DeleteNotification(const Client& client, std::uint64_t id) {
  // The id goes in the path.
  return ignored(client.del(fmt::format("/edu/api/v1/notifications/{}", id)));
}

// The same DELETE verb without an id targets the whole collection.
Status DeleteAllNotifications(const Client& client) { return ignored(client.del("/edu/api/v1/notifications")); }

}  // namespace corvalen::api
