/*
 * Wraps the Windows registry's wide-character API around one owned key handle, with views, access
 * masks and UTF-8 names passed through. Each open or create closes whatever the key held, records
 * the view, and keeps the new handle only on success. Values are read with a growing buffer that
 * is retried a bounded number of times, listed item by item, and written with explicit
 * little-endian byte layouts that ReadNumber and ReadFlag read back. The free functions at the end
 * open a key at a location, make one call on it, and close it when the temporary RegistryKey is
 * destroyed.
 */
#include "settings/registry_key.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <type_traits>
#include <utility>

#include "win/text.h"

namespace quillfence {

// These checks let the header's forward-declared key type and its access constants pass straight
// to the registry calls without conversion; the build fails if windows.h disagrees.
static_assert(std::is_same_v<HKEY, HKEY__*>, "the header's key type is the HKEY of windows.h");
static_assert(RegistryKey::kQueryValues == KEY_QUERY_VALUE &&
              RegistryKey::kSetValues == KEY_SET_VALUE &&
              RegistryKey::kCreateSubkeys == KEY_CREATE_SUB_KEY &&
              RegistryKey::kListSubkeys == KEY_ENUMERATE_SUB_KEYS &&
              RegistryKey::kNotify == KEY_NOTIFY && RegistryKey::kDelete == DELETE);

namespace {

// Reads of a value that keeps growing under the reader; beyond this the read fails as the
// registry reported (ERROR_MORE_DATA) instead of chasing a writer for ever.
constexpr int kGrowingValueAttempts = 8;

HKEY RootHandle(std::int32_t handleValue) {
  // Predefined keys are 32-bit values that Windows sign-extends to pointer width.
  return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(handleValue));
}

// KEY_WOW64_64KEY, KEY_WOW64_32KEY or nothing; added to every access mask of a key that
// is reached through the view, relative opens included.
REGSAM ViewAccess(RegistryView view) {
  // kDefault adds no WOW64 flag, so the registry's usual redirection for the process applies.
  switch (view) {
    case RegistryView::k64Bit:
      return KEY_WOW64_64KEY;
    case RegistryView::k32Bit:
      return KEY_WOW64_32KEY;
    case RegistryView::kDefault:
      break;
  }
  return 0;
}

// Runs an open or create that hands out a key, and keeps the key only when it succeeded:
// after a failure the registry promises nothing about the handle.
template <typename Opening>
LONG Keep(HKEY& key, Opening opening) {
  // Writing into a local means a failed call cannot leave a stray value in `key`; it stays null
  // because every caller closes it first.
  HKEY opened = nullptr;
  const LONG status = opening(&opened);
  if (status == ERROR_SUCCESS) key = opened;
  return status;
}

// The pointer is valid only until the string is resized, so Read takes it again after every
// resize.
BYTE* Bytes(std::string& bytes) {
  return reinterpret_cast<BYTE*>(bytes.data());
}

LONG SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  return ::RegSetValueExW(key, Widen(name).c_str(), 0, type, data, size);
}

// A value read into a buffer of a fixed size, which the bytes it lacks leave as they were.
LONG ReadFixed(HKEY key, const std::string& name, BYTE* data, DWORD size) {
  // The type is received and dropped, which is why ReadFlag and ReadNumber accept a value of any
  // type.
  DWORD type = 0;
  return ::RegQueryValueExW(key, Widen(name).c_str(), nullptr, &type, data, &size);
}

// One call on the key at `location`, opened (or created) with `access` for it.
template <typename Call>
std::int32_t AtLocation(const RegistryLocation& location, bool create, std::uint32_t access,
                        Call call) {
  // The key closes when this local is destroyed, after `call` returns.
  RegistryKey key;
  const std::int32_t status = create ? key.Create(location, access) : key.Open(location, access);
  // Only a plain open treats a missing key as success: listing yields nothing and deleting has
  // nothing to remove.
  if (status == ERROR_FILE_NOT_FOUND && !create) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  return call(key);
}

}  // namespace

// The source is left holding null, so its destructor does not close the handle a second time.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)), view_(other.view_) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  // Without this guard a self-move would close the handle and then take back null.
  if (this != &other) {
    Close();
    key_ = std::exchange(other.key_, nullptr);
    view_ = other.view_;
  }
  return *this;
}

RegistryKey::~RegistryKey() {
  Close();
}

std::int32_t RegistryKey::Close() {
  // The member is cleared before the close call, so a second Close returns 0 even if the first one
  // failed.
  return key_ ? ::RegCloseKey(std::exchange(key_, nullptr)) : ERROR_SUCCESS;
}

std::int32_t RegistryKey::Open(std::int32_t root, const std::string& path, RegistryView view,
                               std::uint32_t access) {
  Close();
  // The view is recorded even when the open fails.
  view_ = view;
  return Keep(key_, [&](HKEY* opened) {
    return ::RegOpenKeyExW(RootHandle(root), Widen(path).c_str(), 0, access | ViewAccess(view),
                           opened);
  });
}

std::int32_t RegistryKey::Open(const RegistryLocation& location, std::uint32_t access) {
  return Open(RootValue(location.root), location.path, location.view, access);
}

std::int32_t RegistryKey::Open(const RegistryKey& base, const std::string& path,
                               std::uint32_t access) {
  Close();
  // A relative open takes the base key's view, so a 32-bit key's subkeys stay in the 32-bit view.
  view_ = base.view_;
  return Keep(key_, [&](HKEY* opened) {
    return ::RegOpenKeyExW(base.key_, Widen(path).c_str(), 0, access | ViewAccess(view_), opened);
  });
}

std::int32_t RegistryKey::Create(std::int32_t root, const std::string& path, RegistryView view,
                                 std::uint32_t access) {
  Close();
  view_ = view;
  return Keep(key_, [&](HKEY* opened) {
    return ::RegCreateKeyExW(RootHandle(root), Widen(path).c_str(), 0, nullptr,
                             REG_OPTION_NON_VOLATILE, access | ViewAccess(view), nullptr, opened,
                             nullptr);
  });
}

std::int32_t RegistryKey::Create(const RegistryLocation& location, std::uint32_t access) {
  return Create(RootValue(location.root), location.path, location.view, access);
}

std::int32_t RegistryKey::Read(const std::string& name, TypedValue& value) const {
  // The size of the buffer is the room given to the first query.
  if (value.bytes.empty()) value.bytes.resize(1);
  const std::wstring wide = Widen(name);
  DWORD type = REG_NONE;
  DWORD size = static_cast<DWORD>(value.bytes.size());
  LONG status = ::RegQueryValueExW(key_, wide.c_str(), nullptr, &type, Bytes(value.bytes), &size);
  // Each ERROR_MORE_DATA leaves the needed size in `size`. With a 256-byte buffer and a 600-byte
  // value, the first query fails, the buffer grows to 600, and the second query succeeds. At most
  // eight retries follow the first query.
  for (int attempt = 0; status == ERROR_MORE_DATA && attempt < kGrowingValueAttempts; ++attempt) {
    value.bytes.resize(size);
    status = ::RegQueryValueExW(key_, wide.c_str(), nullptr, &type, Bytes(value.bytes), &size);
  }
  if (status == ERROR_SUCCESS) {
    value.type = type;
    // Shrinks the buffer to the bytes actually read: a 10-byte value in 256 bytes of room leaves
    // 10, and that is the room a reused buffer offers the next read.
    value.bytes.resize(size);
  }
  return status;
}

std::int32_t RegistryKey::Read(const std::string& name, std::optional<TypedValue>& value) const {
  value.reset();
  TypedValue read;
  // 256 bytes lets most values be read in one query.
  read.bytes.resize(256);
  const std::int32_t status = Read(name, read);
  if (status == ERROR_SUCCESS) value = std::move(read);
  return status;
}

std::int32_t RegistryKey::ReadText(const std::string& name,
                                   std::optional<std::string>& text) const {
  text.reset();
  std::optional<TypedValue> value;
  const std::int32_t status = Read(name, value);
  if (value) text = TypedValueText(*value);
  return status;
}

std::int32_t RegistryKey::ReadFlag(const std::string& name, bool& flag) const {
  // Zero-filled, so a one-byte 0xFF or an empty value reads as false, while a four-byte value
  // fails with ERROR_MORE_DATA.
  BYTE data[2] = {0, 0};
  const LONG status = ReadFixed(key_, name, data, sizeof data);
  if (status == ERROR_SUCCESS) flag = data[0] == 0xFF && data[1] == 0xFF;
  return status;
}

std::int32_t RegistryKey::ReadNumber(const std::string& name, std::int32_t& number) const {
  BYTE data[4] = {0, 0, 0, 0};
  const LONG status = ReadFixed(key_, name, data, sizeof data);
  if (status == ERROR_SUCCESS) {
    // Little-endian assembly: a two-byte value 0x34 0x12 gives 0x1234 (4660), and FF FF FF FF
    // gives -1.
    number = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
        static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24);
  }
  return status;
}

std::int32_t RegistryKey::ListValues(std::vector<NamedValue>& values) const {
  values.clear();
  // Names and data are read in one call; the buffers grow only for an item that does not
  // fit (names run to 16383 characters).
  std::vector<wchar_t> name(256);
  std::vector<BYTE> data(1024);
  int attempts = 0;
  // The index advances only after an item is read or given up on, so a retry asks for the same
  // item.
  for (DWORD index = 0;;) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    LONG status =
        ::RegEnumValueW(key_, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      // The ninth ERROR_MORE_DATA in a row skips the item, after eight enlargements.
      if (++attempts > kGrowingValueAttempts) {
        attempts = 0;
        ++index;
        continue;
      }
      // The buffers only grow. Data doubles or reaches the reported size plus 2, whichever is
      // larger: 1024 bytes against a 5000-byte value becomes 5002.
      name.resize(16384);
      data.resize(std::max<std::size_t>(data.size() * 2, size + 2));
      continue;
    }
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    attempts = 0;
    ++index;
    // Only the first `size` bytes belong to this value; the rest of the buffer may hold bytes left
    // from an earlier item.
    TypedValue typed{type, std::string(reinterpret_cast<const char*>(data.data()), size)};
    std::string text = TypedValueText(typed);
    values.push_back(
        {Narrow(std::wstring_view(name.data(), nameLength)), std::move(text), std::move(typed)});
  }
}

std::int32_t RegistryKey::ListSubkeys(std::vector<std::string>& names) const {
  names.clear();
  // Key names run to 255 characters, 256 with the NUL. A name that still does not fit is
  // passed over instead of ending the listing: one odd subkey placed first must not hide
  // every subkey after it.
  wchar_t buffer[256];
  for (DWORD index = 0;; ++index) {
    // Zeroing the buffer before each call lets wcsnlen find the end, and the bound of 256 keeps it
    // inside the buffer even without a NUL.
    std::wmemset(buffer, 0, std::size(buffer));
    LONG status = ::RegEnumKeyW(key_, index, buffer, static_cast<DWORD>(std::size(buffer)));
    // The for loop's increment moves past the entry that did not fit.
    if (status == ERROR_MORE_DATA) continue;
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    names.push_back(Narrow(std::wstring_view(buffer, wcsnlen(buffer, std::size(buffer)))));
  }
}

std::int32_t RegistryKey::Stamp(KeyStamp& stamp) const {
  FILETIME written{};
  DWORD values = 0;
  LONG status = ::RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   &values, nullptr, nullptr, nullptr, &written);
  // On failure the stamp is left as it was.
  if (status != ERROR_SUCCESS) return status;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  stamp.lastWrite = ticks(written);
  // A last write later than the clock (after the clock was set back) gives 0, not an unsigned
  // wrap-around.
  stamp.age = ticks(now) > stamp.lastWrite ? ticks(now) - stamp.lastWrite : 0;
  stamp.values = values;
  return ERROR_SUCCESS;
}

std::int32_t RegistryKey::Write(const std::string& name, const TypedValue& value) {
  return SetValue(key_, name, value.type, reinterpret_cast<const BYTE*>(value.bytes.data()),
                  static_cast<DWORD>(value.bytes.size()));
}

std::int32_t RegistryKey::WriteText(const std::string& name, const std::string& text) {
  const std::wstring wide = Widen(text);
  // The size counts the terminating NUL: "ab" is 3 wide characters, 6 bytes.
  return SetValue(key_, name, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                  static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

std::int32_t RegistryKey::WriteNumber(const std::string& name, std::uint32_t number) {
  // The byte order is written out explicitly: 0x12345678 is stored as 78 56 34 12, which
  // ReadNumber reassembles.
  const BYTE data[4] = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                        static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
  return SetValue(key_, name, REG_DWORD, data, sizeof data);
}

std::int32_t RegistryKey::WriteFlag(const std::string& name, bool flag) {
  // True is written as FF FF, the only pattern ReadFlag reads as true.
  const BYTE data[2] = {static_cast<BYTE>(flag ? 0xFF : 0), static_cast<BYTE>(flag ? 0xFF : 0)};
  return SetValue(key_, name, REG_BINARY, data, sizeof data);
}

std::int32_t RegistryKey::DeleteValue(const std::string& name) {
  const LONG status = ::RegDeleteValueW(key_, Widen(name).c_str());
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

std::int32_t RegistryKey::DeleteSubkey(const std::string& name) {
  const std::wstring subkey = Widen(name);
  LONG status = ERROR_SUCCESS;
  // A name of nothing but backslashes would open this key itself, whose whole content
  // must not be swept away: such a name only gets the plain single-key delete.
  if (name.find_first_not_of('\\') == std::string::npos) {
    status = ::RegDeleteKeyExW(key_, subkey.c_str(), ViewAccess(view_), 0);
  } else {
    // Emptying a key removes its values too, hence kSetValues.
    RegistryKey opened;
    status = opened.Open(*this, name, kDelete | kListSubkeys | kQueryValues | kSetValues);
    // A null subkey makes RegDeleteTreeW empty the opened key of its subkeys and values, leaving
    // the key itself.
    if (status == ERROR_SUCCESS) status = ::RegDeleteTreeW(opened.key_, nullptr);
    // Our handle on the subkey is closed before the key itself is deleted.
    opened.Close();
    // The plain delete would look for the name in the default view, not in this key's.
    if (status == ERROR_SUCCESS) {
      status = ::RegDeleteKeyExW(key_, subkey.c_str(), ViewAccess(view_), 0);
    }
  }
  // A subkey that is missing already, for example when the open fails with ERROR_FILE_NOT_FOUND,
  // counts as deleted.
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

std::int32_t ListValues(const RegistryLocation& location, std::vector<NamedValue>& values) {
  // Cleared first, because a missing key returns 0 without calling ListValues.
  values.clear();
  return AtLocation(location, false, RegistryKey::kQueryValues,
                    [&](RegistryKey& key) { return key.ListValues(values); });
}

std::int32_t WriteTypedValue(const RegistryLocation& location, const std::string& name,
                             const TypedValue& value) {
  // Writes open with create, so missing parts of the path are made first.
  return AtLocation(location, true, RegistryKey::kSetValues,
                    [&](RegistryKey& key) { return key.Write(name, value); });
}

std::int32_t WriteTextValue(const RegistryLocation& location, const std::string& name,
                            const std::string& text) {
  return AtLocation(location, true, RegistryKey::kSetValues,
                    [&](RegistryKey& key) { return key.WriteText(name, text); });
}

std::int32_t WriteNumberValue(const RegistryLocation& location, const std::string& name,
                              std::uint32_t number) {
  return AtLocation(location, true, RegistryKey::kSetValues,
                    [&](RegistryKey& key) { return key.WriteNumber(name, number); });
}

std::int32_t DeleteValue(const RegistryLocation& location, const std::string& name) {
  return AtLocation(location, false, RegistryKey::kSetValues,
                    [&](RegistryKey& key) { return key.DeleteValue(name); });
}

std::int32_t DeleteKey(const RegistryLocation& parent, const std::string& name) {
  // The parent is opened with the access the header requires for deleting a subkey; a missing
  // parent returns 0.
  return AtLocation(parent, false, RegistryKey::kCreateSubkeys,
                    [&](RegistryKey& key) { return key.DeleteSubkey(name); });
}

}  // namespace quillfence
