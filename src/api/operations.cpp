/*
 * Client calls for the store, library and payroll endpoints. Listing calls decode their replies
 * into the typed records. Every write returns only a Status, so a caller that needs fresh data has
 * to list again. Write bodies come from the screens as JSON values, except the category name, the
 * payroll month and year, and the id list, which are wrapped here.
 */
#include "api/operations.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "api/calls.hpp"

namespace corvalen::api {

// ---- stores ----

Result<std::vector<StoreItem>> ListStoreItems(const Client& client) {
  // The whole stock list, with no filter.
  return decoded<std::vector<StoreItem>>(client.get("/edu/api/v1/stores"));
}
Status CreateStoreItem(const Client& client, const boost::json::value& item) {
  // The item body is sent unchanged; the server fills in the id.
  return ignored(client.doJSON("POST", "/edu/api/v1/stores", item));
}
Status UpdateStoreItem(const Client& client, std::uint64_t id, const boost::json::value& item) {
  // The id picks the item; the body is the screen's edited fields.
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/stores/{}", id), item));
}
Result<std::vector<StoreCategory>> ListStoreCategories(const Client& client) {
  return decoded<std::vector<StoreCategory>>(client.get("/edu/api/v1/stores/categories"));
}
Status CreateStoreCategory(const Client& client, std::string_view name) {
  // The bare name is wrapped as {"name": name}.
  return ignored(client.doJSON("POST", "/edu/api/v1/stores/categories", boost::json::value(boost::json::object{{"name", name}})));
}
Status DeleteStoreCategory(const Client& client, std::uint64_t id) {
  // The category id goes in the path.
  return ignored(client.del(fmt::format("/edu/api/v1/stores/categories/{}", id)));
}
Result<std::vector<StoreIssuance>> ListStoreIssuances(const Client& client) {
  // Each issuance is decoded together with its embedded StoreItem.
  return decoded<std::vector<StoreIssuance>>(client.get("/edu/api/v1/stores/issuances"));
}
Status IssueStoreItem(const Client& client, const boost::json::value& issuance) {
  // The issuance body goes to /stores/issue, not to /stores/issuances, the path the list uses.
  return ignored(client.doJSON("POST", "/edu/api/v1/stores/issue", issuance));
}

// ---- library ----

Result<std::vector<LibraryBook>> ListLibraryBooks(const Client& client, std::string_view search,
                                                  std::string_view category) {
  // The search text travels under the key "q". Both views are copied into strings before they go
  // to given.
  return decoded<std::vector<LibraryBook>>(
      client.get("/edu/api/v1/library/books", given({{"q", std::string(search)}, {"category", std::string(category)}})));
}
Status CreateLibraryBook(const Client& client, const boost::json::value& book) {
  return ignored(client.doJSON("POST", "/edu/api/v1/library/books", book));
}
Status UpdateLibraryBook(const Client& client, std::uint64_t id, const boost::json::value& book) {
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/library/books/{}", id), book));
}
Status DeleteLibraryBook(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/library/books/{}", id)));
}
Status BorrowBook(const Client& client, std::uint64_t bookId, const boost::json::value& borrow) {
  // The book id goes in the path; the screen's body carries the borrower's details.
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/library/books/{}/borrow", bookId), borrow));
}
Status ReturnBook(const Client& client, std::uint64_t borrowId) {
  // The id here is the loan's, not the book's, so the path goes through /library/borrows.
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/library/borrows/{}/return", borrowId)));
}
Result<std::vector<Borrow>> ListBorrows(const Client& client, bool onlyUnreturned) {
  // When the flag is false, an empty string is passed to given, so every loan is listed.
  return decoded<std::vector<Borrow>>(
      client.get("/edu/api/v1/library/borrows", given({{"unreturned", onlyUnreturned ? "true" : ""}})));
}
Result<std::vector<Borrow>> ListOverdueBorrows(const Client& client) {
  // The server decides which loans are overdue; no date is sent.
  return decoded<std::vector<Borrow>>(client.get("/edu/api/v1/library/overdue"));
}

// ---- payroll ----

Result<std::vector<PayrollEntry>> ListPayroll(const Client& client, int month, int year) {
  // Values of 0 or below become empty strings. For example, month 3 with year 0 asks for month=3
  // alone.
  return decoded<std::vector<PayrollEntry>>(
      client.get("/edu/api/v1/payroll", given({{"month", month > 0 ? std::to_string(month) : ""},
                                               {"year", year > 0 ? std::to_string(year) : ""}})));
}
Status CreatePayroll(const Client& client, const boost::json::value& entry) {
  return ignored(client.doJSON("POST", "/edu/api/v1/payroll", entry));
}
Status ProcessPayroll(const Client& client, int month, int year) {
  // Month and year go out as JSON numbers as given, with none of ListPayroll's 0 handling.
  return ignored(client.doJSON("POST", "/edu/api/v1/payroll/process", boost::json::value(boost::json::object{{"month", month}, {"year", year}})));
}
Status ProcessSelectedPayroll(const Client& client, const std::vector<std::uint64_t>& ids) {
  // The ids are copied into a JSON array in order, so {1, 5} is sent as {"ids":[1,5]}, and an
  // empty vector sends an empty array.
  boost::json::array list(ids.begin(), ids.end());
  return ignored(client.doJSON("POST", "/edu/api/v1/payroll/process-selected", boost::json::value(boost::json::object{{"ids", std::move(list)}})));
}

}  // namespace corvalen::api
