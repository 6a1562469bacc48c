// In-application notifications for the school's users: to one user, or to
// everybody (user 0), each read and deleted per user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

struct Notification {
  std::uint64_t id = 0;
  std::uint64_t school_id = 0;
  std::uint64_t user_id = 0;  // 0: everybody
  std::string title;
  std::string message;
  std::string type;  // info, warning, success, expense_approval
  bool is_read = false;
  std::string link;
  std::string created_at;
};
BOOST_DESCRIBE_STRUCT(Notification, (), (id, school_id, user_id, title, message, type, is_read, link, created_at))

struct CreateNotificationRequest {
  std::string title;
  std::string message;
  std::string type;
  std::string link;
  std::uint64_t user_id = 0;
};
BOOST_DESCRIBE_STRUCT(CreateNotificationRequest, (), (title, message, type, link, user_id))

Result<std::vector<Notification>> ListNotifications(const Client& client);
Result<Notification> CreateNotification(const Client& client, const CreateNotificationRequest& request);
Status MarkNotificationRead(const Client& client, std::uint64_t id);
Status MarkAllNotificationsRead(const Client& client);
Status DeleteNotification(const Client& client, std::uint64_t id);
// Deletes the user's read notifications.
Status DeleteAllNotifications(const Client& client);

}  // namespace corvalen::api
