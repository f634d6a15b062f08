#include "app/guard.h"
#include "places/watched_places.h"

#include <memory>

#include "build_settings.h"
#include "win/paths.h"

namespace quillfence {

Guard::Guard()
    : form_([this](EngineHost& host) {
        return std::make_unique<Engine>(host, cipher_, build::kDatabasePassword, ExeFolder(),
                                        WatchedPlaces());
      }) {}

}  // namespace quillfence
