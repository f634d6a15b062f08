/*
 * Turns a guard event into the type, id and wide strings that ReportEventW takes, and writes it
 * through an event source that is registered on the first Report and deregistered by the
 * destructor.
 */
#include "ui/event_log.h"

#include "win/text.h"

namespace quillfence {

EventRecord EventRecordOf(const GuardEvent& event) {
  EventRecord record;
  // A level outside these three cases keeps the record's default information type.
  switch (event.level) {
    case EventLevel::kInformation:
      record.type = EVENTLOG_INFORMATION_TYPE;
      break;
    case EventLevel::kWarning:
      record.type = EVENTLOG_WARNING_TYPE;
      break;
    case EventLevel::kError:
      record.type = EVENTLOG_ERROR_TYPE;
      break;
  }
  record.id = static_cast<DWORD>(event.id);
  for (const std::string& field : event.Strings()) record.strings.push_back(Widen(field));
  return record;
}

EventLog::~EventLog() {
  if (source_) ::DeregisterEventSource(source_);
}

void EventLog::Report(const GuardEvent& event) {
  // Opened at the first event; a source that cannot be opened is not tried again.
  if (!opened_) {
    opened_ = true;
    source_ = ::RegisterEventSourceW(nullptr, Widen(kEventSource).c_str());
  }
  if (!source_) return;
  const EventRecord record = EventRecordOf(event);
  std::vector<LPCWSTR> strings;
  // These pointers borrow from record's strings, which stay alive until ReportEventW has returned.
  for (const std::wstring& text : record.strings) strings.push_back(text.c_str());
  ::ReportEventW(source_, record.type, 0, record.id, nullptr, static_cast<WORD>(strings.size()), 0,
                 strings.data(), nullptr);
}

}  // namespace quillfence
