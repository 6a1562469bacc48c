/*
 * Three thin calls on the id-cards endpoints: the overview and the template are fetched and
 * decoded, and the template is POSTed as given, reply ignored.
 */
#include "api/idcards.hpp"

#include "api/calls.hpp"

namespace corvalen::api {

Result<IDCardsOverview> GetIDCardsOverview(const Client& client) {
  return decoded<IDCardsOverview>(client.get("/edu/api/v1/id-cards"));
}
Result<IDCardTemplate> GetIDCardTemplate(const Client& client) {
  return decoded<IDCardTemplate>(client.get("/edu/api/v1/id-cards/template"));
}
Status SaveIDCardTemplate(const Client& client, const boost::json::value& cardTemplate) {
  return ignored(client.doJSON("POST", "/edu/api/v1/id-cards/template", cardTemplate));
}

}  // namespace corvalen::api
