// The SMS centre, notices, notifications and meetings: one row per bound
// method, with its gate.
#include "api/meetings.hpp"
#include "api/notices.hpp"
#include "api/notifications.hpp"
#include "api/sms.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"
#include "modem/modem.hpp"

namespace corvalen {

namespace {

// Sends the next message that waits for the modem with the driver, on the
// school's saved port and speed, and tells the server how it went. The page
// calls it once per message.
Result<api::ModemSendResult> sendNextViaModem(App& app) {
  auto lease = api::LeaseModemSMS(app.client());
  if (!lease) return std::unexpected(lease.error());
  api::ModemSendResult result{lease->id, lease->phone, "", "", lease->waiting};
  if (lease->id == 0) return result;
  Status sent = modem::SendSMS(lease->port, lease->baud, lease->phone, lease->message);
  result.state = sent ? "sent" : "failed";
  if (!sent) result.reason = sent.error().message;
  if (auto reported = api::ReportModemSMS(app.client(), lease->id, sent.has_value(), result.reason); !reported)
    return std::unexpected(reported.error());
  return result;
}

}  // namespace

void registerMessagingMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("GetSMSOverview",                     gated(app, "sms", "view", bound(app, api::GetSMSOverview)));
  registry.add("SendBulkSMS", {"body"},              gated(app, "sms", "edit", bound(app, api::SendBulkSMS)));
  registry.add("UpdateSMSConfig", {"config"},        gated(app, "sms", "edit", bound(app, api::UpdateSMSConfig)));
  registry.add("ListSMSCampaignMessages", {"campaignId"}, gated(app, "sms", "view", bound(app, api::ListSMSCampaignMessages)));
  registry.add("RetryFailedSMS", {"campaignId"},     gated(app, "sms", "edit", bound(app, api::RetryFailedSMS)));
  registry.add("SendNextSMSViaModem",                gated(app, "sms", "edit", [&app] { return sendNextViaModem(app); }));

  // Notices pass no gate: the server decides.
  registry.add("ListNotices", {"category"},          bound(app, api::ListNotices));
  registry.add("CreateNotice", {"notice"},           bound(app, api::CreateNotice));

  // Only the list is gated; the server decides who may create, mark and delete.
  registry.add("ListNotifications",                  gated(app, "dashboard", "view", bound(app, api::ListNotifications)));
  registry.add("CreateNotification", {"notification"}, bound(app, api::CreateNotification));
  registry.add("MarkNotificationRead", {"id"},       bound(app, api::MarkNotificationRead));
  registry.add("MarkAllNotificationsRead",           bound(app, api::MarkAllNotificationsRead));
  registry.add("DeleteNotification", {"id"},         bound(app, api::DeleteNotification));
  registry.add("DeleteAllNotifications",             bound(app, api::DeleteAllNotifications));

  registry.add("ListMeetings", {"meetingType", "status"}, gated(app, "meetings", "view", bound(app, api::ListMeetings)));
  registry.add("CreateMeeting", {"meeting"},         gated(app, "meetings", "create", bound(app, api::CreateMeeting)));
  registry.add("RecordMeetingMinutes", {"id", "attendees", "minutes", "actionPoints"}, gated(app, "meetings", "edit", bound(app, api::RecordMeetingMinutes)));
  registry.add("UpdateMeetingStatus", {"id", "status"}, gated(app, "meetings", "edit", bound(app, api::UpdateMeetingStatus)));
  // clang-format on
}

}  // namespace corvalen
