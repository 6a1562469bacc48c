// Store, library, payroll and identity cards: each bound method's request
// and how it reads the reply.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using OperationsCalls = AreaCalls;

// Shared item record with a fractional stock of 7.5 reams. It serves as the update body, as a
// reply and as the nested issuance item, and passes through each of them unchanged.
const std::string kItem = R"({"id":3,"school_id":1,"name":"Foolscap paper","category":"Stationery","unit":"reams",
  "quantity_in_stock":7.5,"reorder_level":20.0,"unit_cost":650.5,"created_at":"2026-01-06T08:00:00Z",
  "updated_at":"2026-01-06T08:00:00Z"})";

// The store calls that create or update return null and drop the server's data, such as id 9, with
// the server answering 201 on creation. Decoding is strict: a string id in the list reply fails
// with "unmarshaling data:" and the JSON path "(at [0].id)". A negative id such as -3 is refused
// before any request is made, and the error names the method and the one-based argument number.
TEST_F(OperationsCalls, Store) {
  // The category name "Sports & Games" travels in a JSON body, so its ampersand needs no URL
  // escaping, unlike the library search query below. Issuance replies missing ids, notes or dates
  // read them as 0 or empty strings.
  const Call calls[] = {
      {"ListStoreItems", "[]", "GET /edu/api/v1/stores", "", ok("[" + kItem + "]"), "[" + kItem + "]"},
      {"ListStoreItems", "[]", "GET /edu/api/v1/stores", "", ok(R"([{"id":"3"}])"),
       "error: unmarshaling data: json: cannot decode text into unsigned integer (at [0].id)"},
      // The dialog's item goes out as it is, a cleared "Qty" as null.
      {"CreateStoreItem", R"([{"name":"Chalk","category":"","unit":"boxes","quantity_in_stock":null,"reorder_level":10,"unit_cost":0}])",
       "POST /edu/api/v1/stores",
       R"({"name":"Chalk","category":"","unit":"boxes","quantity_in_stock":null,"reorder_level":10,"unit_cost":0})",
       ok(R"({"id":9})"), "null", 201},
      {"UpdateStoreItem", "[3," + kItem + "]", "PUT /edu/api/v1/stores/3", kItem, ok(kItem), "null"},
      {"UpdateStoreItem", "[-3,{}]", "", "", "", "error: UpdateStoreItem: argument 1: json: number -3 does not fit unsigned integer"},
      {"ListStoreCategories", "[]", "GET /edu/api/v1/stores/categories", "", ok(R"([{"id":1,"name":"Cleaning"}])"),
       R"([{"id":1,"name":"Cleaning"}])"},
      {"CreateStoreCategory", R"(["Sports & Games"])", "POST /edu/api/v1/stores/categories", R"({"name":"Sports & Games"})",
       ok(R"({"id":6})"), "null", 201},
      {"CreateStoreCategory", R"(["Cleaning"])", "POST /edu/api/v1/stores/categories", R"({"name":"Cleaning"})",
       R"({"success":false,"error":{"code":"conflict","message":"A category named \"Cleaning\" already exists"}})",
       "error: [conflict] A category named \"Cleaning\" already exists", 409},
      {"DeleteStoreCategory", "[1]", "DELETE /edu/api/v1/stores/categories/1", "", ok("null"), "null"},
      {"ListStoreIssuances", "[]", "GET /edu/api/v1/stores/issuances", "",
       ok(R"([{"id":4,"item_id":3,"quantity":2.0,"issued_to":"Kitchen","issued_to_type":"other","item":)" + kItem + "}]"),
       R"([{"id":4,"school_id":0,"item_id":3,"quantity":2.0,"issued_to":"Kitchen","issued_to_id":0,"issued_to_type":"other",
            "issued_by_id":0,"notes":"","item":)" + kItem + R"(,"created_at":"","updated_at":""}])"},
      {"IssueStoreItem", R"([{"item_id":3,"quantity":8,"issued_to_type":"other","issued_to_id":0,"issued_to":"Kitchen","notes":""}])",
       "POST /edu/api/v1/stores/issue",
       R"({"item_id":3,"quantity":8,"issued_to_type":"other","issued_to_id":0,"issued_to":"Kitchen","notes":""})",
       R"({"success":false,"error":{"code":"conflict","message":"Cannot issue 8 reams: only 7 reams in stock"}})",
       "error: [conflict] Cannot issue 8 reams: only 7 reams in stock", 409},
  };
  for (const Call& call : calls) check(call);
}

// A book record with no copies available. The list calls return it unchanged, and it also appears
// nested inside borrow records.
const std::string kBook = R"({"id":2,"title":"Kigogo","author":"Pauline Kea","isbn":"9789966560094","publisher":"Spotlight",
  "published_year":2016,"category":"Kiswahili","total_copies":6,"available_copies":0,"shelf_location":"K1",
  "description":"","cover_url":""})";

// ListLibraryBooks takes the search text and then the category. Empty strings add nothing, and
// non-empty ones are form-encoded and sorted by key, so "50% & more" becomes q=50%25+%26+more
// after category=Kiswahili. BorrowBook puts the book id in the path and the loan details in the
// body. BorrowBook and ReturnBook both return null, dropping the new id 11 and the overdue_fine of
// 30.
TEST_F(OperationsCalls, Library) {
  // ListBorrows(false) sends no query, while true adds ?unreturned=true. In the overdue reply the
  // absent book becomes a zeroed book record and the absent dates become empty strings.
  // overdue_fine stays 0.0 beside an accrued_fine and live_fine of 30.
  const Call calls[] = {
      {"ListLibraryBooks", R"(["",""])", "GET /edu/api/v1/library/books", "", ok("[" + kBook + "]"), "[" + kBook + "]"},
      {"ListLibraryBooks", R"(["50% & more","Kiswahili"])",
       "GET /edu/api/v1/library/books?category=Kiswahili&q=50%25+%26+more", "", ok("[]"), "[]"},
      {"CreateLibraryBook", R"([{"title":"Kigogo","author":"Pauline Kea","total_copies":1,"published_year":0}])",
       "POST /edu/api/v1/library/books", R"({"title":"Kigogo","author":"Pauline Kea","total_copies":1,"published_year":0})",
       ok(kBook), "null", 201},
      {"UpdateLibraryBook", R"([2,{"title":"Kigogo","total_copies":7}])", "PUT /edu/api/v1/library/books/2",
       R"({"title":"Kigogo","total_copies":7})", ok(kBook), "null"},
      {"DeleteLibraryBook", "[2]", "DELETE /edu/api/v1/library/books/2", "",
       R"({"success":false,"error":{"code":"conflict","message":"The book is on loan (1 copy out); record the returns first"}})",
       "error: [conflict] The book is on loan (1 copy out); record the returns first", 409},
      {"BorrowBook", R"([2,{"borrower_type":"student","borrower_id":14,"due_days":14,"notes":""}])",
       "POST /edu/api/v1/library/books/2/borrow", R"({"borrower_type":"student","borrower_id":14,"due_days":14,"notes":""})",
       ok(R"({"id":11})"), "null", 201},
      {"ReturnBook", "[11]", "POST /edu/api/v1/library/borrows/11/return", "", ok(R"({"overdue_fine":30})"), "null"},
      {"ListBorrows", "[false]", "GET /edu/api/v1/library/borrows", "", ok("[]"), "[]"},
      // Keys at zero or empty stay out of the page's record.
      {"ListBorrows", "[true]", "GET /edu/api/v1/library/borrows?unreturned=true", "",
       ok(R"([{"id":11,"book_id":2,"book":)" + kBook + R"(,"borrower_type":"student","borrower_id":14,
              "borrowed_at":"2026-12-01T08:00:00Z","due_date":"2026-12-15T20:59:59Z","is_returned":false,
              "overdue_fine":0.0,"notes":""}])"),
       R"([{"id":11,"book_id":2,"book":)" + kBook + R"(,"borrower_type":"student","borrower_id":14,
            "borrowed_at":"2026-12-01T08:00:00Z","due_date":"2026-12-15T20:59:59Z","is_returned":false,
            "overdue_fine":0.0,"notes":""}])"},
      {"ListOverdueBorrows", "[]", "GET /edu/api/v1/library/overdue", "",
       ok(R"([{"id":12,"book_id":2,"borrower_type":"staff","borrower_id":3,"borrower_name":"Esther","days_overdue":3,
              "accrued_fine":30.0,"live_fine":30.0,"is_returned":false}])"),
       R"([{"id":12,"book_id":2,"book":{"id":0,"title":"","author":"","isbn":"","publisher":"","published_year":0,
            "category":"","total_copies":0,"available_copies":0,"shelf_location":"","description":"","cover_url":""},
            "borrower_type":"staff","borrower_id":3,"borrower_name":"Esther","borrowed_at":"","due_date":"",
            "is_returned":false,"overdue_fine":0.0,"live_fine":30.0,"days_overdue":3,"accrued_fine":30.0,"notes":""}])"},
  };
  for (const Call& call : calls) check(call);
}

// ListPayroll takes the month and then the year, and adds each only when it is above 0: [0,0]
// sends no query and [-1,2026] sends only ?year=2026. Absent numeric fields read as 0, teacher
// reads as a zeroed record, and a null paid_at stays null. CreatePayroll and SavePayrollEntry post
// to the same path. The processing calls return null, dropping counts such as created 14 and
// skipped 1.
TEST_F(OperationsCalls, Payroll) {
  // The figures agree with each other: 42000 + 8400 + 5000 gives the gross of 55400, and
  // subtracting 9000.5, 1523.5, 3324, 831 and 2000 gives the net of 38721. The list passes them
  // through as sent rather than recomputing them.
  const std::string entry = R"({"id":5,"teacher_id":4,"month":11,"year":2026,"basic_salary":42000.0,"house_allowance":8400.0,
    "commuter_allowance":5000.0,"class_teacher_allow":0.0,"extra_duties":0.0,"remedial_pay":0.0,"gross_pay":55400.0,"paye":9000.5,
    "nhif":1523.5,"nssf":3324.0,"housing_levy":831.0,"sacco_deduction":2000.0,"other_deductions":0.0,"net_pay":38721.0,
    "status":"paid","paid_at":"2026-11-28T12:00:00Z","teacher":{"id":4,"name":"Mary Akinyi Ouma","employee_id":"EMP-0004"}})";
  // ProcessSelectedPayroll wraps its id list as {"ids":[...]}. A negative id is refused before any
  // request. In the error, "argument 1" counts arguments from one and "(at [1])" counts list items
  // from zero, so -7 is the second id.
  const Call calls[] = {
      {"ListPayroll", "[11,2026]", "GET /edu/api/v1/payroll?month=11&year=2026", "", ok("[" + entry + "]"), "[" + entry + "]"},
      {"ListPayroll", "[0,0]", "GET /edu/api/v1/payroll", "", ok(R"([{"id":6,"status":"pending","paid_at":null}])"),
       R"([{"id":6,"teacher_id":0,"month":0,"year":0,"basic_salary":0.0,"house_allowance":0.0,"commuter_allowance":0.0,
            "class_teacher_allow":0.0,"extra_duties":0.0,"remedial_pay":0.0,"gross_pay":0.0,"paye":0.0,"nhif":0.0,"nssf":0.0,
            "housing_levy":0.0,"sacco_deduction":0.0,"other_deductions":0.0,"net_pay":0.0,"status":"pending","paid_at":null,
            "teacher":{"id":0,"name":"","employee_id":""}}])"},
      {"ListPayroll", "[-1,2026]", "GET /edu/api/v1/payroll?year=2026", "", ok("[]"), "[]"},
      {"CreatePayroll", R"([{"teacher_id":4,"month":12,"year":2026,"basic_salary":42000}])", "POST /edu/api/v1/payroll",
       R"({"teacher_id":4,"month":12,"year":2026,"basic_salary":42000})", ok(R"({"id":7})"), "null", 201},
      {"SavePayrollEntry", R"([{"teacher_id":4,"month":11,"year":2026,"basic_salary":42000}])", "POST /edu/api/v1/payroll",
       R"({"teacher_id":4,"month":11,"year":2026,"basic_salary":42000})",
       R"({"success":false,"error":{"code":"conflict","message":"The pay for 11/2026 has already been paid and cannot be changed"}})",
       "error: [conflict] The pay for 11/2026 has already been paid and cannot be changed", 409},
      {"ProcessPayroll", "[12,2026]", "POST /edu/api/v1/payroll/process", R"({"month":12,"year":2026})",
       ok(R"({"created":14,"skipped":1})"), "null"},
      {"ProcessSelectedPayroll", "[[5,7]]", "POST /edu/api/v1/payroll/process-selected", R"({"ids":[5,7]})",
       ok(R"({"paid":2})"), "null"},
      {"ProcessSelectedPayroll", "[[5,-7]]", "", "", "",
       "error: ProcessSelectedPayroll: argument 1: json: number -7 does not fit unsigned integer (at [1])"},
  };
  for (const Call& call : calls) check(call);
}

// The overview result is a fixed record. Its keys come back in its own order, students before
// streams, and when the reply has no streams or students those keys are left out rather than set
// to []. The template comes back unchanged, while saving it returns null.
TEST_F(OperationsCalls, IdentityCards) {
  // Template colours, toggles and photo placement numbers; GetIDCardTemplate returns them
  // unchanged.
  const std::string tmpl = R"({"id":1,"school_id":1,"header_bg":"#1D2B3A","header_text":"#FFFFFF","accent_color":"#1D9E75",
    "card_bg":"#FFFFFF","card_text":"#1A1A1A","show_photo":true,"show_qr":true,"show_footer":false,"font_size":"large",
    "show_school_name":true,"photo_x":6,"photo_y":16,"photo_w":20,"photo_h":25})";
  const Call calls[] = {
      {"GetIDCardsOverview", "[]", "GET /edu/api/v1/id-cards", "",
       ok(R"({"total":420,"printed":20,"pending":400,"streams":[{"id":1,"name":"East"}],
             "students":[{"name":"Amani Njoroge","admission_number":"2023/001","form":1,"stream":"East"}]})"),
       R"({"total":420,"printed":20,"pending":400,"students":[{"name":"Amani Njoroge","admission_number":"2023/001",
           "form":1,"stream":"East"}],"streams":[{"id":1,"name":"East"}]})"},
      {"GetIDCardsOverview", "[]", "GET /edu/api/v1/id-cards", "", ok(R"({"total":0,"printed":0,"pending":0})"),
       R"({"total":0,"printed":0,"pending":0})"},
      {"GetIDCardTemplate", "[]", "GET /edu/api/v1/id-cards/template", "", ok(tmpl), tmpl},
      {"SaveIDCardTemplate", R"([{"header_bg":"#000000","font_size":"small"}])", "POST /edu/api/v1/id-cards/template",
       R"({"header_bg":"#000000","font_size":"small"})", ok(tmpl), "null"},
  };
  for (const Call& call : calls) check(call);
}

// Each store, library, payroll and identity method appears with the permission it is gated on.
// Borrowing counts as library/create and returning as library/edit. SavePayrollEntry shares
// payroll/create with CreatePayroll, and paying selected entries needs payroll/edit.
TEST_F(OperationsCalls, Gates) {
  const std::string gates[][3] = {
      {"ListStoreItems", "[]", "store/view"},          {"CreateStoreItem", "[{}]", "store/create"},
      {"UpdateStoreItem", "[1,{}]", "store/edit"},     {"ListStoreCategories", "[]", "store/view"},
      {"CreateStoreCategory", R"(["x"])", "store/create"}, {"DeleteStoreCategory", "[1]", "store/delete"},
      {"ListStoreIssuances", "[]", "store/view"},      {"IssueStoreItem", "[{}]", "store/edit"},
      {"ListLibraryBooks", R"(["",""])", "library/view"}, {"CreateLibraryBook", "[{}]", "library/create"},
      {"UpdateLibraryBook", "[1,{}]", "library/edit"}, {"DeleteLibraryBook", "[1]", "library/delete"},
      {"BorrowBook", "[1,{}]", "library/create"},      {"ReturnBook", "[1]", "library/edit"},
      {"ListBorrows", "[true]", "library/view"},       {"ListOverdueBorrows", "[]", "library/view"},
      {"ListPayroll", "[1,2026]", "payroll/view"},     {"CreatePayroll", "[{}]", "payroll/create"},
      {"SavePayrollEntry", "[{}]", "payroll/create"},  {"ProcessPayroll", "[1,2026]", "payroll/create"},
      {"ProcessSelectedPayroll", "[[1]]", "payroll/edit"}, {"GetIDCardsOverview", "[]", "identity/view"},
      {"GetIDCardTemplate", "[]", "identity/view"},    {"SaveIDCardTemplate", "[{}]", "identity/edit"},
  };
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
