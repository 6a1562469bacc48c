// Every bound method of App, registered area by area. Each area's file
// (src/app/<area>.cpp) defines its register function.
#pragma once

#include "app/app.hpp"
#include "bridge/registry.hpp"

namespace corvalen {

// Each register function adds its area's rows to the one registry. The gated rows keep a reference
// to app, so app must outlive every registered method.
void registerCoreMethods(bridge::Registry& registry, App& app);
void registerAuthMethods(bridge::Registry& registry, App& app);
void registerDocumentMethods(bridge::Registry& registry, App& app);
void registerUpdateMethods(bridge::Registry& registry, App& app);
// The modem area takes App but ignores it, because its methods reach only the local serial port.
void registerModemMethods(bridge::Registry& registry, App& app);
void registerAcademicMethods(bridge::Registry& registry, App& app);
void registerStudentMethods(bridge::Registry& registry, App& app);
void registerDisciplineMethods(bridge::Registry& registry, App& app);
void registerSettingsMethods(bridge::Registry& registry, App& app);
void registerAccountingMethods(bridge::Registry& registry, App& app);
void registerFeesMethods(bridge::Registry& registry, App& app);
void registerMessagingMethods(bridge::Registry& registry, App& app);
void registerFrontOfficeMethods(bridge::Registry& registry, App& app);
void registerMarksMethods(bridge::Registry& registry, App& app);
void registerStaffMethods(bridge::Registry& registry, App& app);
void registerTimetableMethods(bridge::Registry& registry, App& app);
void registerOperationsMethods(bridge::Registry& registry, App& app);
void registerTPADMethods(bridge::Registry& registry, App& app);
void registerTeachingRecordsMethods(bridge::Registry& registry, App& app);

// Calls every area in a fixed order, core and auth first, and the registry receives rows in that
// order. Calling this twice on one registry would pass every row to registry.add a second time.
inline void registerAllMethods(bridge::Registry& registry, App& app) {
  registerCoreMethods(registry, app);
  registerAuthMethods(registry, app);
  registerDocumentMethods(registry, app);
  registerUpdateMethods(registry, app);
  registerModemMethods(registry, app);
  registerAcademicMethods(registry, app);
  registerStudentMethods(registry, app);
  registerDisciplineMethods(registry, app);
  registerSettingsMethods(registry, app);
  registerAccountingMethods(registry, app);
  registerFeesMethods(registry, app);
  registerMessagingMethods(registry, app);
  registerFrontOfficeMethods(registry, app);
  registerMarksMethods(registry, app);
  registerStaffMethods(registry, app);
  registerTimetableMethods(registry, app);
  registerOperationsMethods(registry, app);
  registerTPADMethods(registry, app);
  registerTeachingRecordsMethods(registry, app);
}

}  // namespace corvalen
