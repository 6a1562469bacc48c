// School operations (store, library, payroll, identity cards): one row per
// bound method, with its gate.
#include "api/idcards.hpp"
#include "api/operations.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Four modules, store, library, payroll and identity, each have their own rights, and every row
// passes the gate before its api call runs.
void registerOperationsMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("ListStoreItems",                       gated(app, "store", "view",   bound(app, api::ListStoreItems)));
  registry.add("CreateStoreItem", {"item"},                gated(app, "store", "create", bound(app, api::CreateStoreItem)));
  registry.add("UpdateStoreItem", {"id", "item"},          gated(app, "store", "edit",   bound(app, api::UpdateStoreItem)));
  registry.add("ListStoreCategories",                  gated(app, "store", "view",   bound(app, api::ListStoreCategories)));
  registry.add("CreateStoreCategory", {"name"},            gated(app, "store", "create", bound(app, api::CreateStoreCategory)));
  // Deleting a category needs store/delete, a right no other store row uses, so a user with create
  // can add categories but cannot remove them.
  registry.add("DeleteStoreCategory", {"id"},              gated(app, "store", "delete", bound(app, api::DeleteStoreCategory)));
  registry.add("ListStoreIssuances",                   gated(app, "store", "view",   bound(app, api::ListStoreIssuances)));
  // Issuing an item counts as edit rather than create, the same right as updating an item.
  registry.add("IssueStoreItem", {"issuance"},             gated(app, "store", "edit",   bound(app, api::IssueStoreItem)));

  registry.add("ListLibraryBooks", {"search", "category"}, gated(app, "library", "view",   bound(app, api::ListLibraryBooks)));
  registry.add("CreateLibraryBook", {"book"},              gated(app, "library", "create", bound(app, api::CreateLibraryBook)));
  registry.add("UpdateLibraryBook", {"id", "book"},        gated(app, "library", "edit",   bound(app, api::UpdateLibraryBook)));
  registry.add("DeleteLibraryBook", {"id"},                gated(app, "library", "delete", bound(app, api::DeleteLibraryBook)));
  // Borrowing is a create on library and returning is an edit, so a user who can lend books may
  // still be unable to take them back.
  registry.add("BorrowBook", {"bookId", "borrow"},         gated(app, "library", "create", bound(app, api::BorrowBook)));
  registry.add("ReturnBook", {"borrowId"},                 gated(app, "library", "edit",   bound(app, api::ReturnBook)));
  // ListBorrows takes one onlyUnreturned argument, while ListOverdueBorrows takes none.
  registry.add("ListBorrows", {"onlyUnreturned"},          gated(app, "library", "view",   bound(app, api::ListBorrows)));
  registry.add("ListOverdueBorrows",                   gated(app, "library", "view",   bound(app, api::ListOverdueBorrows)));

  registry.add("ListPayroll", {"month", "year"},           gated(app, "payroll", "view",   bound(app, api::ListPayroll)));
  registry.add("CreatePayroll", {"entry"},                 gated(app, "payroll", "create", bound(app, api::CreatePayroll)));
  // SavePayrollEntry binds api::CreatePayroll under the same gate as CreatePayroll, so both names
  // make the same call with one entry argument.
  registry.add("SavePayrollEntry", {"entry"},              gated(app, "payroll", "create", bound(app, api::CreatePayroll)));
  // Processing a whole month needs create, while processing chosen ids needs edit, so a user
  // holding only one of the two rights can run only that path.
  registry.add("ProcessPayroll", {"month", "year"},        gated(app, "payroll", "create", bound(app, api::ProcessPayroll)));
  registry.add("ProcessSelectedPayroll", {"ids"},          gated(app, "payroll", "edit",   bound(app, api::ProcessSelectedPayroll)));

  registry.add("GetIDCardsOverview",                   gated(app, "identity", "view", bound(app, api::GetIDCardsOverview)));
  registry.add("GetIDCardTemplate",                    gated(app, "identity", "view", bound(app, api::GetIDCardTemplate)));
  // Saving the card template needs identity/edit, while the overview and the template read need
  // only view.
  registry.add("SaveIDCardTemplate", {"template"},         gated(app, "identity", "edit", bound(app, api::SaveIDCardTemplate)));
  // clang-format on
}

}  // namespace corvalen
