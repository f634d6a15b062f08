// WinINet's connection settings (the binary values below Internet Settings\Connections) and
// the text the alert shows of them, which an undo reads back.
#include "fuzz_check.h"
#include "places/connection_settings.h"

using namespace quillfence;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::Bytes(data, size));
  if (const std::optional<ConnectionSettings> settings = DecodeConnectionSettings(bytes)) {
    // The format holds nothing the decoding drops: the value encodes back byte for byte.
    QF_REQUIRE(EncodeConnectionSettings(*settings) == bytes);
    QF_REQUIRE(settings->proxy.size() + settings->bypass.size() + settings->pacUrl.size() +
                   settings->tail.size() + 24 ==
               bytes.size());
    // The text shown reads back as the same flags.
    const std::optional<ConnectionSettings> shown = ParseConnectionText(ConnectionText(*settings));
    QF_REQUIRE(shown && shown->flags == settings->flags);
    IsLoopbackProxy(settings->proxy);
  }
  ParseConnectionText(bytes);
  IsLoopbackProxy(bytes);
  return 0;
}
