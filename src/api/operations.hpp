// School operations: the store, the library and the payroll.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

// ---- stores ----

// Quantities are doubles (kg and litres come in parts); the cost is in shillings.
struct StoreItem {
  std::uint64_t id = 0;
  std::uint64_t school_id = 0;
  std::string name;
  std::string category;  // the category's name, empty for none
  std::string unit;
  double quantity_in_stock = 0;
  double reorder_level = 0;
  double unit_cost = 0;
  std::string created_at;
  std::string updated_at;
};
BOOST_DESCRIBE_STRUCT(StoreItem, (),
                      (id, school_id, name, category, unit, quantity_in_stock, reorder_level, unit_cost, created_at,
                       updated_at))

struct StoreCategory {
  std::uint64_t id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(StoreCategory, (), (id, name))

struct StoreIssuance {
  std::uint64_t id = 0;
  std::uint64_t school_id = 0;
  std::uint64_t item_id = 0;
  double quantity = 0;
  std::string issued_to;         // the recipient's name as recorded
  std::uint64_t issued_to_id = 0;  // the student's or staff member's id, 0 for another recipient
  std::string issued_to_type;    // "student", "teacher" or "other"
  std::uint64_t issued_by_id = 0;
  std::string notes;
  StoreItem item;
  std::string created_at;
  std::string updated_at;
};
BOOST_DESCRIBE_STRUCT(StoreIssuance, (),
                      (id, school_id, item_id, quantity, issued_to, issued_to_id, issued_to_type, issued_by_id, notes,
                       item, created_at, updated_at))

// Bodies typed `boost::json::value` are built by the screens and sent unchanged.
Result<std::vector<StoreItem>> ListStoreItems(const Client& client);
Status CreateStoreItem(const Client& client, const boost::json::value& item);
Status UpdateStoreItem(const Client& client, std::uint64_t id, const boost::json::value& item);
Result<std::vector<StoreCategory>> ListStoreCategories(const Client& client);
Status CreateStoreCategory(const Client& client, std::string_view name);
Status DeleteStoreCategory(const Client& client, std::uint64_t id);
Result<std::vector<StoreIssuance>> ListStoreIssuances(const Client& client);
Status IssueStoreItem(const Client& client, const boost::json::value& issuance);

// ---- library ----

struct LibraryBook {
  std::uint64_t id = 0;
  std::string title;
  std::string author;
  std::string isbn;
  std::string publisher;
  int published_year = 0;  // 0 when not given
  std::string category;
  int total_copies = 0;
  int available_copies = 0;
  std::string shelf_location;
  std::string description;
  std::string cover_url;
};
BOOST_DESCRIBE_STRUCT(LibraryBook, (),
                      (id, title, author, isbn, publisher, published_year, category, total_copies, available_copies,
                       shelf_location, description, cover_url))

// One loan. Fines are shillings: `overdue_fine` is fixed at the return; on an
// open loan the server reports the days overdue and the fine so far.
struct Borrow {
  std::uint64_t id = 0;
  std::uint64_t book_id = 0;
  LibraryBook book;
  std::string borrower_type;  // "student" or "staff"
  std::uint64_t borrower_id = 0;
  std::string borrower_name;
  std::string borrowed_at;
  std::string due_date;
  std::string returned_at;
  bool is_returned = false;
  double overdue_fine = 0;
  double live_fine = 0;
  int days_overdue = 0;
  double accrued_fine = 0;
  std::string notes;

  static constexpr std::array omit_empty{"borrower_name", "returned_at", "live_fine", "days_overdue", "accrued_fine"};
};
BOOST_DESCRIBE_STRUCT(Borrow, (),
                      (id, book_id, book, borrower_type, borrower_id, borrower_name, borrowed_at, due_date,
                       returned_at, is_returned, overdue_fine, live_fine, days_overdue, accrued_fine, notes))

// "q" only when the search is not empty, "category" only when the category is not empty.
Result<std::vector<LibraryBook>> ListLibraryBooks(const Client& client, std::string_view search,
                                                  std::string_view category);
Status CreateLibraryBook(const Client& client, const boost::json::value& book);
Status UpdateLibraryBook(const Client& client, std::uint64_t id, const boost::json::value& book);
Status DeleteLibraryBook(const Client& client, std::uint64_t id);
Status BorrowBook(const Client& client, std::uint64_t bookId, const boost::json::value& borrow);
Status ReturnBook(const Client& client, std::uint64_t borrowId);
// "unreturned=true" only when the flag is set.
Result<std::vector<Borrow>> ListBorrows(const Client& client, bool onlyUnreturned);
Result<std::vector<Borrow>> ListOverdueBorrows(const Client& client);

// ---- payroll ----

struct PayrollStaff {
  std::uint64_t id = 0;
  std::string name;
  std::string employee_id;
};
BOOST_DESCRIBE_STRUCT(PayrollStaff, (), (id, name, employee_id))

// One staff member's pay for one month; amounts in shillings as the server
// computed them.
struct PayrollEntry {
  std::uint64_t id = 0;
  std::uint64_t teacher_id = 0;
  int month = 0;
  int year = 0;
  double basic_salary = 0;
  double house_allowance = 0;
  double commuter_allowance = 0;
  double class_teacher_allow = 0;
  double extra_duties = 0;
  double remedial_pay = 0;
  double gross_pay = 0;
  double paye = 0;
  double nhif = 0;  // the health contribution (NHIF, later SHIF)
  double nssf = 0;
  double housing_levy = 0;
  double sacco_deduction = 0;
  double other_deductions = 0;
  double net_pay = 0;
  std::string status;  // "pending", "paid" or another state the server reports
  std::optional<std::string> paid_at;
  PayrollStaff teacher;
};
BOOST_DESCRIBE_STRUCT(PayrollEntry, (),
                      (id, teacher_id, month, year, basic_salary, house_allowance, commuter_allowance,
                       class_teacher_allow, extra_duties, remedial_pay, gross_pay, paye, nhif, nssf, housing_levy,
                       sacco_deduction, other_deductions, net_pay, status, paid_at, teacher))

// "month" only above 0, "year" only above 0.
Result<std::vector<PayrollEntry>> ListPayroll(const Client& client, int month, int year);
Status CreatePayroll(const Client& client, const boost::json::value& entry);
Status ProcessPayroll(const Client& client, int month, int year);
Status ProcessSelectedPayroll(const Client& client, const std::vector<std::uint64_t>& ids);

}  // namespace corvalen::api
