// What administrators rely on, read where they read it: the Group Policy template defines
// exactly the policies the guard reads (same key, value name and type) and its texts and
// presentations resolve; the built program holds a message for every event it reports; an
// event is handed to the event log with its type, ID and six fields in their order.
#include <gtest/gtest.h>

#include <windows.h>

#include <msxml2.h>
#include <objbase.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/guard_events.h"
#include "engine/policies.h"
#include "ui/event_log.h"
#include "win/paths.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

// msxml3's document, which Wine implements over a full XML parser.
const CLSID kDomDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
const IID kIXmlDomDocument = {
    0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Holds one COM interface pointer and releases it when it goes out of scope; put() hands out the
// slot for an out-parameter without releasing what it holds, so each ComPtr here is filled once.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* operator->() const { return p; }
};

// Takes ownership of the BSTR: copies it by its stored length, so embedded NULs survive, then
// frees it; a null BSTR gives an empty string.
std::wstring Bstr(BSTR text) {
  std::wstring result = text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
  ::SysFreeString(text);
  return result;
}

// One element as the test reads it: its name, attributes and children.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<Element> children;
  // The node's text as get_text returns it, which takes in the text below the node as well.
  std::string text;

  // Depth-first, parent-before-children search of every descendant with that name, never this
  // element itself; the pointers point into the children vectors, so they stay valid only while
  // this Element is unchanged.
  std::vector<const Element*> All(const std::string& tag) const {
    std::vector<const Element*> found;
    for (const Element& child : children) {
      if (child.name == tag) found.push_back(&child);
      for (const Element* below : child.All(tag)) found.push_back(below);
    }
    return found;
  }
  // A missing attribute reads as an empty string, so absent and empty look alike; where that
  // matters, the test checks attributes.count first.
  std::string Attr(const std::string& key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? "" : it->second;
  }
};

// Copies a DOM node into an Element recursively; a failed call leaves its part empty instead of
// failing, and a null node gives an empty Element.
Element Read(IXMLDOMNode* node) {
  Element element;
  if (!node) return element;
  BSTR name = nullptr;
  node->get_nodeName(&name);
  element.name = Narrow(Bstr(name));
  BSTR text = nullptr;
  node->get_text(&text);
  element.text = Narrow(Bstr(text));
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  // Only an S_OK result with a non-null map is read; anything else leaves the attributes empty.
  if (node->get_attributes(attributes.put()) == S_OK && attributes.p) {
    long count = 0;
    attributes->get_length(&count);
    for (long i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> attribute;
      if (attributes->get_item(i, attribute.put()) != S_OK || !attribute.p) continue;
      BSTR key = nullptr, value = nullptr;
      attribute->get_nodeName(&key);
      attribute->get_text(&value);
      element.attributes[Narrow(Bstr(key))] = Narrow(Bstr(value));
    }
  }
  ComPtr<IXMLDOMNodeList> children;
  if (node->get_childNodes(children.put()) != S_OK || !children.p) return element;
  long count = 0;
  children->get_length(&count);
  for (long i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> child;
    if (children->get_item(i, child.put()) != S_OK || !child.p) continue;
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    // Only element children are kept; comment and text nodes are dropped, since their text is
    // already in this node's text.
    if (type == NODE_ELEMENT) element.children.push_back(Read(child.p));
  }
  return element;
}

// The document's root element; a document that is not well-formed XML fails the test.
Element Parse(const std::string& path) {
  ComPtr<IXMLDOMDocument> document;
  // Needs COM to be initialised on this thread, which AdminTest::SetUpTestSuite does before any
  // test of the suite.
  HRESULT made = ::CoCreateInstance(kDomDocument30, nullptr, CLSCTX_INPROC_SERVER, kIXmlDomDocument,
                                    reinterpret_cast<void**>(document.put()));
  EXPECT_EQ(made, S_OK);
  if (made != S_OK) return {};
  // A synchronous load parses the whole file before load returns, so `loaded` and the parse error
  // are final when they are read.
  document->put_async(VARIANT_FALSE);
  VARIANT file;
  ::VariantInit(&file);
  file.vt = VT_BSTR;
  file.bstrVal = ::SysAllocString(Widen(path).c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  document->load(file, &loaded);
  ::VariantClear(&file);
  // On failure the reason and line come from the parse error when there is one; the empty Element
  // returned makes the caller's name assertions fail as well.
  if (loaded != VARIANT_TRUE) {
    ComPtr<IXMLDOMParseError> error;
    document->get_parseError(error.put());
    BSTR reason = nullptr;
    long line = 0;
    if (error.p) {
      error->get_reason(&reason);
      error->get_line(&line);
    }
    ADD_FAILURE() << path << " is not well-formed XML: line " << line << ": "
                  << Narrow(Bstr(reason));
    return {};
  }
  ComPtr<IXMLDOMElement> root;
  document->get_documentElement(root.put());
  EXPECT_NE(root.p, nullptr) << path;
  return Read(root.p);
}

// COM is initialised once per suite, apartment-threaded, and uninitialised at its end; the tests
// of this fixture run on that same thread.
class AdminTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  static void TearDownTestSuite() { ::CoUninitialize(); }
};

// "$(string.Name)" -> "Name"; empty when the text is no such reference.
std::string Reference(const std::string& text, const std::string& kind) {
  // rfind with position 0 is a starts-with check; an empty text fails it first, so back() is never
  // read on an empty string.
  const std::string open = "$(" + kind + ".";
  if (text.rfind(open, 0) != 0 || text.back() != ')') return {};
  return text.substr(open.size(), text.size() - open.size() - 1);
}

// What one policy pins down, compared field by field between the template and PolicyTable; userToo
// stands for class "Both".
struct Defined {
  std::string key, valueName;
  PolicyType type;
  bool userToo;
  bool operator==(const Defined&) const = default;
};

TEST_F(AdminTest, TheTemplateDefinesExactlyThePoliciesTheGuardReads) {
  const Element admx = Parse(ExeFolder() + "\\policies\\quillfence.admx");
  const Element adml = Parse(ExeFolder() + "\\policies\\en-US\\quillfence.adml");
  ASSERT_EQ(admx.name, "policyDefinitions");
  ASSERT_EQ(adml.name, "policyDefinitionResources");

  // The ids that displayName, explainText, parentCategory and supportedOn references must resolve
  // to.
  std::set<std::string> strings, presentations, categories, supported;
  for (const Element* string : adml.All("string")) strings.insert(string->Attr("id"));
  for (const Element* presentation : adml.All("presentation")) {
    presentations.insert(presentation->Attr("id"));
  }
  for (const Element* category : admx.All("category")) categories.insert(category->Attr("name"));
  for (const Element* definition : admx.All("definition")) {
    supported.insert(definition->Attr("name"));
  }

  // Every reference resolves: texts, presentations, categories, support.
  for (const char* tag : {"policy", "category", "definition", "item"}) {
    // Elements without displayName or explainText are skipped; a text that is no $(string.…)
    // reference yields an empty id and fails.
    for (const Element* element : admx.All(tag)) {
      for (const char* attribute : {"displayName", "explainText"}) {
        const std::string text = element->Attr(attribute);
        if (text.empty()) continue;
        EXPECT_TRUE(strings.count(Reference(text, "string")))
            << tag << " " << element->Attr("name") << ": " << text;
      }
    }
  }
  for (const Element* parent : admx.All("parentCategory")) {
    EXPECT_TRUE(categories.count(parent->Attr("ref"))) << parent->Attr("ref");
  }
  // A supportedOn without a ref attribute is not checked.
  for (const Element* on : admx.All("supportedOn")) {
    if (on->attributes.count("ref")) {
      EXPECT_TRUE(supported.count(on->Attr("ref"))) << on->Attr("ref");
    }
  }

  std::map<std::string, Defined> defined;
  for (const Element* policy : admx.All("policy")) {
    const std::string name = policy->Attr("name");
    SCOPED_TRACE(name);
    const std::string presentation = policy->Attr("presentation");
    std::set<std::string> elementIds;
    // Collects the ids of every elements block under the policy; each control of its presentation
    // must name one of them by refId.
    for (const Element* elements : policy->All("elements")) {
      for (const Element& element : elements->children) elementIds.insert(element.Attr("id"));
    }
    if (!presentation.empty()) {
      const std::string id = Reference(presentation, "presentation");
      ASSERT_TRUE(presentations.count(id)) << presentation;
      // Every control of the presentation names an element of the policy.
      for (const Element* shown : adml.All("presentation")) {
        if (shown->Attr("id") != id) continue;
        for (const Element& control : shown->children) {
          EXPECT_TRUE(elementIds.count(control.Attr("refId"))) << control.Attr("refId");
        }
      }
    }
    const std::string cls = policy->Attr("class");
    // Only Machine or Both policies are accepted; a User-only policy fails.
    EXPECT_TRUE(cls == "Machine" || cls == "Both") << cls;
    // Starts as a DWORD switch with the policy's own key and valueName; a list or an enum below
    // overrides the type, the key or the value name.
    Defined entry{policy->Attr("key"), policy->Attr("valueName"), PolicyType::kDword,
                  cls == "Both"};
    const std::vector<const Element*> lists = policy->All("list");
    const std::vector<const Element*> enums = policy->All("enum");
    if (!lists.empty()) {
      ASSERT_EQ(lists.size(), 1u);
      entry.type = PolicyType::kList;
      // A list's own key replaces the policy key only when it is given; a valuePrefix would change
      // the value names, so it must be empty.
      entry.key = lists[0]->Attr("key").empty() ? entry.key : lists[0]->Attr("key");
      EXPECT_EQ(lists[0]->Attr("valuePrefix"), "");
    } else if (!enums.empty()) {
      ASSERT_EQ(enums.size(), 1u);
      // An enum stores its choice under its own valueName, not the policy's.
      entry.valueName = enums[0]->Attr("valueName");
      // Every choice is a number the guard takes: ask, undo always, keep and log.
      std::set<std::string> values;
      for (const Element* decimal : enums[0]->All("decimal")) values.insert(decimal->Attr("value"));
      EXPECT_EQ(values, (std::set<std::string>{"0", "1", "2"}));
    } else {
      // A switch: 1 on, 0 off.
      ASSERT_EQ(policy->All("enabledValue").size(), 1u);
      EXPECT_EQ(policy->All("enabledValue")[0]->All("decimal")[0]->Attr("value"), "1");
      EXPECT_EQ(policy->All("disabledValue")[0]->All("decimal")[0]->Attr("value"), "0");
    }
    // A second policy with the same name fails here and keeps the first entry.
    EXPECT_TRUE(defined.emplace(name, entry).second) << "defined twice";
  }

  std::map<std::string, Defined> read;
  for (const PolicyInfo& info : PolicyTable()) {
    // Built from the guard's table; should a name repeat there, emplace keeps the first.
    read.emplace(info.name, Defined{info.key, info.valueName, info.type, info.userToo});
  }
  // Checked both ways: a policy the guard reads but the template lacks fails here, and one the
  // template defines but the guard ignores fails below.
  for (const auto& [name, entry] : read) {
    auto it = defined.find(name);
    if (it == defined.end()) {
      ADD_FAILURE() << "the guard reads " << name << ", which the template does not define";
      continue;
    }
    EXPECT_EQ(it->second.key, entry.key) << name;
    EXPECT_EQ(it->second.valueName, entry.valueName) << name;
    EXPECT_EQ(it->second.type, entry.type) << name;
    EXPECT_EQ(it->second.userToo, entry.userToo) << name;
  }
  for (const auto& [name, entry] : defined) {
    EXPECT_TRUE(read.count(name)) << "the template defines " << name << ", which the guard ignores";
  }
}

// Every event ID has its text in the program's message table, which is what the event
// viewer shows (the installer names the program as the source's message file), with the
// fields in their places; the IDs beside them have none.
TEST_F(AdminTest, TheProgramHoldsTheMessageOfEveryEvent) {
  const std::wstring program = Widen(ExeFolder() + "\\quillfence.exe");
  // Loaded as a data file and image resource, so no code of the program runs; only its message
  // table is read.
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << ::GetLastError();
  // Inserts %1 to %6 in order, so the formatted text shows by name where each event field lands.
  const wchar_t* fields[kEventFieldCount] = {L"PLACE", L"OLD", L"NEW", L"SPY", L"ANSWER", L"ERR"};
  // Returns false when the module has no US English message for the ID; the buffer FormatMessageW
  // allocates is freed with LocalFree on every path.
  auto format = [&](DWORD id, std::wstring& text) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
            FORMAT_MESSAGE_ARGUMENT_ARRAY,
        module, id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&buffer),
        0, reinterpret_cast<va_list*>(const_cast<wchar_t**>(fields)));
    if (length) text.assign(buffer, length);
    if (buffer) ::LocalFree(buffer);
    return length != 0;
  };
  for (const EventInfo& info : EventTable()) {
    const DWORD id = static_cast<DWORD>(info.id);
    SCOPED_TRACE(id);
    std::wstring text;
    ASSERT_TRUE(format(id, text)) << "no message " << id << ": " << ::GetLastError();
    // A text that begins with % fails.
    EXPECT_NE(text.find(L"%"), 0u);
    // Relies on the EventId order: every ID up to kUndoWaiting is a decision, and its text must
    // show all five decision fields.
    const bool decision = info.id <= EventId::kUndoWaiting;
    if (decision) {
      for (const wchar_t* field : {L"PLACE", L"OLD", L"NEW", L"SPY", L"ANSWER"}) {
        EXPECT_NE(text.find(field), std::wstring::npos) << Narrow(text);
      }
    }
    // ERR must appear in exactly the messages of kUndoFailed and kPlaceUnreadable, and in no
    // other.
    EXPECT_EQ(text.find(L"ERR") != std::wstring::npos,
              info.id == EventId::kUndoFailed || info.id == EventId::kPlaceUnreadable)
        << Narrow(text);
  }
  std::wstring none;
  // The ID just before the first table entry and the one just after the last must have no message.
  EXPECT_FALSE(format(static_cast<DWORD>(EventTable().front().id) - 1, none));
  EXPECT_FALSE(format(static_cast<DWORD>(EventTable().back().id) + 1, none));
  ::FreeLibrary(module);
}

// What ReportEventW is handed: the level as the event type, the ID, and always the six
// fields in their order, empty ones included.
TEST(EventRecords, TypeIdAndFieldsInOrder) {
  GuardEvent event = MakeEvent(EventId::kUndoFailed);
  event.place = "HKCU\\Software\\Microsoft\\Internet Explorer\\Main\\Start Page";
  event.oldValue = "http://home.example/";
  event.newValue = "http://hijack.example/ \xE2\x82\xAC";
  event.answer = kAnswerYes;
  event.error = "5";
  const EventRecord record = EventRecordOf(event);
  EXPECT_EQ(record.type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(record.id, 1002u);
  // The spy field, never set, still takes its fourth place as an empty string; kAnswerYes is
  // written as "YES".
  EXPECT_EQ(record.strings,
            (std::vector<std::wstring>{
                L"HKCU\\Software\\Microsoft\\Internet Explorer\\Main\\Start Page",
                L"http://home.example/", L"http://hijack.example/ \u20AC", L"", L"YES", L"5"}));
  struct Case {
    EventId id;
    WORD type;
  };
  // One event per case, with the event type its level must map to.
  const Case cases[] = {
      /* 0 */ {EventId::kChangeUndone, EVENTLOG_INFORMATION_TYPE},
      /* 1 */ {EventId::kChangeKept, EVENTLOG_WARNING_TYPE},
      /* 2 */ {EventId::kPlaceUnreadable, EVENTLOG_WARNING_TYPE},
      /* 3 */ {EventId::kProtectionStopped, EVENTLOG_WARNING_TYPE},
      /* 4 */ {EventId::kGuardStarted, EVENTLOG_INFORMATION_TYPE},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const EventRecord made = EventRecordOf(MakeEvent(cases[i].id));
    EXPECT_EQ(made.type, cases[i].type) << "case " << i;
    // Even with every field left empty, each record carries kEventFieldCount strings.
    EXPECT_EQ(made.strings.size(), kEventFieldCount) << "case " << i;
  }
}

}  // namespace
}  // namespace quillfence::test
