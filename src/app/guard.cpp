#include "app/guard.h"
#include "places/watched_places.h"

#include <memory>

#include "build_settings.h"
#include "settings/file_snapshot.h"
#include "settings/start_entries.h"
#include "win/paths.h"

namespace quillfence {

Guard::Guard()
    : form_([this](EngineHost& host) {
        auto engine = std::make_unique<Engine>(host, cipher_, build::kDatabasePassword, ExeFolder(),
                                               WatchedPlaces());
        // The memory of undone changes lives beside the history, in the guard's folder.
        if (const std::string local = EnvironmentText("LOCALAPPDATA"); !local.empty()) {
          engine->KeepReturns(JoinPath(JoinPath(local, "Quillfence"), "returns.kept"));
        }
        engine->SetStartEntries(SystemStartEntries());
        return engine;
      }) {}

}  // namespace quillfence
