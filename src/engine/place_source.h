// Where a watched place lives and how it is read and undone. Everything else about a
// place (comparing, deciding, storing, watching) is the engine's and the same for every
// row; a new kind of place supplies one Source:
//   - shape(): whether its state is one value, a list of items or a set of names;
//   - Read(): its present state, or nothing when it cannot be read now (with the reason
//     handed to the reader: a place that does not exist is read, as Missing());
//   - Name(): where the place is, as the log names it;
//   - Missing(): the state of a place that does not exist;
//   - Describe(): what a change means to the user and what the spyware databases are
//     asked about;
//   - Undo(): puts the old state of one change back, as the place's owner reads it, and
//     Removes(): whether that deletes what was not there before; UndoesInBackground():
//     whether the undo may run on a thread of its own;
//   - ItemDetails(): for places asked about in the item alert, what an item is;
//   - Watch(), WatchFolders(): the keys and folders a change notification is armed on
//     (none: the timer alone finds it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/names.h"
#include "settings/cRegistry.h"
#include "settings/change_watch.h"
#include "settings/file_snapshot.h"
#include "settings/folder_changes.h"
#include "settings/kept_key.h"
#include "settings/registry_location.h"
#include "settings/registry_values.h"

namespace quillfence {

enum class Shape {
  kValue,  // one text, compared as a whole
  kList,   // items compared by text as a multiset; every item added or removed is a change
  kNames,  // a set of names; every name that is not accepted is a change
  kKeyed,  // items by name; an item added, removed, or whose text changed is a change
};

// An item of a keyed place that is there and cannot be read now (a value that is not of
// its item's form).
struct UnreadableItem {
  std::string name;
  std::string place;       // where it is, as the log names it
  std::int32_t error = 0;  // the Windows error; 0 when none says why
  bool operator==(const UnreadableItem&) const = default;
};

struct PlaceState {
  std::string text;               // value places: the value, or "<none>" when missing
  std::vector<NamedValue> items;  // list places: the items by name
  // Value places read with their type: the type and the bytes, which the comparison and
  // the record use and an undo writes back; `text` is then what they read as, for the
  // alert. None for a missing value, and for a record entry of an earlier build, which
  // held only the text.
  std::optional<TypedValue> typed;
  // Keyed places: the items that cannot be read now, which are not among `items`. Each is
  // compared as the baseline holds it and said to be unreadable on its own; the place's
  // other items are compared as ever.
  std::vector<UnreadableItem> unreadable = {};

  bool operator==(const PlaceState&) const = default;
};

// One named part of what a change shows (a shortcut's arguments, an extension's ID): the
// alert gives each field its own control, so that no value can push another out of view.
// Values are outside text as read; the alert makes them visible.
struct ShownField {
  std::string name;
  std::string value;
  bool changed = false;  // the part that changed: the alert marks it
  bool pinned = false;   // always shown, whatever the other fields hold (an ID, an origin)
  bool address = false;  // holds web addresses: the alert shows their sites as well
  bool operator==(const ShownField&) const = default;
};

struct PlaceChange {
  std::size_t row = 0;
  // What the alert shows as old and new value.
  std::string oldValue;
  std::string newValue;
  // Value places read with their type: the old and the new value exactly.
  std::optional<TypedValue> oldTyped;
  std::optional<TypedValue> newTyped;
  // List rows: the item that was added (present now) or removed (in the baseline).
  std::optional<NamedValue> item;
  bool itemAdded = false;
  // Keyed rows: the item kept its name and its text changed from oldValue to newValue;
  // item is the present one.
  bool itemChanged = false;
  // List rows: how many items of this text the baseline holds. An undo goes by the text,
  // wherever the item stands by then, and leaves the list holding that many.
  std::size_t acceptedCount = 0;
  // What the spyware databases are asked about: the new value, the new item, or the
  // identifiers of the forced extensions.
  std::vector<std::string> lookups;
  // The spyware list the lookups go to when it is not the row's (a row whose settings
  // are pages and search engines alike).
  std::optional<DatabaseKind> database;
  // What the alert shows as the new value when it is not newValue itself.
  std::string shownNew;
  // A line the alert shows under the values (for example, that the browser holding the
  // place runs and the undo waits until it has closed); empty: none.
  std::string note;
  // What the alert shows of the change, field by field, under a title (the browser and
  // profile it is in); no fields: the old and the new value. yesDoes says in one line
  // what YES will do; empty: the row's own question says it.
  std::string title;
  std::vector<ShownField> fields;
  std::string yesDoes;
  // File places: the file the question is about, as it was found when asked. The undo
  // writes that file and no other: not one a profile list names by then, nor one put in
  // its place since.
  std::optional<FileTarget> target;
  // Shortcut places: the program the new link starts; empty for other places.
  std::string pointsTo;
};

// Undo's answer when the place's owner holds it now (a browser that runs with the
// profile): nothing was changed, and the question comes back once Busy() is false.
inline constexpr std::int32_t kUndoLater = -2;

// Keys a reader keeps open from one pass to the next, owned by whoever reads (the engine):
// a handle from an earlier registry (a test's sandbox) never outlives its reader.
// Files are read through the reader as well: a file is read again only when its stamp
// (size, last write time) changed since the last read, and a source can keep what it made
// of a set of files until one of their stamps changes.
//
// What the reader keeps is bounded whatever the files hold: the bytes of small files only
// (kKeptFileBytes each, kKeptFilesBytes in all: the manifests a check reads at every pass),
// never those of a profile's settings files of megabytes, of which one file hard-linked
// into forty profiles would be forty copies; and what a source made of a part of its place
// (a profile) only while a check asks for it.
class SourceReader {
 public:
  static constexpr std::uint64_t kKeptFileBytes = 64 * 1024;
  static constexpr std::uint64_t kKeptFilesBytes = 4 * 1024 * 1024;

  KeptKey& Key(const RegistryLocation& location);
  cRegistry& Lister(const RegistryLocation& location);

  // The file's stamp. While the change watch counts the file's folder, a stamp taken
  // after the folder's number moved holds the file's ContentMark as well (taken once per
  // move), so that a file written with its old size and time still reads as changed;
  // otherwise its size and time alone.
  FileStamp Stamp(const std::string& path);

  // The file as it is now. A small file is read again only when its stamp changed since
  // the last call; a larger one at every call that finds its stamp changed or its bytes not
  // kept (its source keeps what it made of it instead). A failure stands until the file
  // changes, but a lock, which is tried again at every call.
  FileBytes File(const std::string& path, std::uint64_t maxBytes);

  // What a source made of its files, kept with their stamps: Recall gives it back while
  // the stamps are the same, Remember keeps a new one. With a part (a profile's folder),
  // what it made of that part alone; a part that no read of a whole check recalled or
  // remembered goes at the end of that check (EndPass), so a profile deleted or no longer
  // read keeps nothing.
  struct Made {
    std::vector<FileStamp> stamps;
    std::optional<PlaceState> state;
  };
  const Made* Recall(const void* source, const std::vector<FileStamp>& stamps,
                     const std::string& part = {});
  const Made& Remember(const void* source, std::vector<FileStamp> stamps,
                       std::optional<PlaceState> state, const std::string& part = {});
  // Drops what a source made of its files, so that its next read reads them again.
  void Forget(const void* source) { made_.erase(source); }
  // The end of a check that read every watched place: the parts and files it did not ask
  // for are dropped.
  void EndPass();
  // The bytes of what is kept of files and of parts (the benchmark prints it).
  std::size_t KeptBytes() const;

  // The change watch's numbers of its folders while it runs, nothing otherwise: a source
  // that lists folders asks them before it arms notifications of its own on the same
  // folders.
  const FolderChanges* folderChanges() const { return folderChanges_; }
  void SetFolderChanges(const FolderChanges* changes) { folderChanges_ = changes; }

  // The key the guard's own kept files are sealed with (settings/file_seal.h): the
  // record's, set by the engine.
  const std::string& sealKey() const { return sealKey_; }
  void SetSealKey(std::string key) { sealKey_ = std::move(key); }

  // Why the last read gave nothing: a source that cannot read its place hands the
  // Windows error here, which the engine logs.
  void Failed(std::int32_t error) { failure_ = error; }
  // The error handed since the last call (0 when none), and forgets it.
  std::int32_t TakeFailure() { return std::exchange(failure_, 0); }

  // A line for the log that a read has to say (how much of a place it left unread, a kept
  // file that was not the guard's); the source says it once, the engine logs it after the
  // read.
  void Say(std::string line) { said_.push_back(std::move(line)); }
  std::vector<std::string> TakeSaid() { return std::exchange(said_, {}); }

 private:
  struct KeptFile {
    FileBytes file;
    bool bytesKept = false;
    std::uint64_t pass = 0;
  };
  struct KeptMade {
    Made made;
    std::uint64_t pass = 0;
  };
  std::int32_t failure_ = 0;
  std::string sealKey_;
  const FolderChanges* folderChanges_ = nullptr;
  std::map<RegistryLocation, std::unique_ptr<KeptKey>> keys_;
  std::map<RegistryLocation, cRegistry> listers_;
  std::map<std::string, KeptFile> files_;
  // By path: the folder's number, size and time with which the file's mark was taken.
  struct Marked {
    std::uint64_t changes = 0;
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
    std::uint64_t content = 0;
    std::uint64_t pass = 0;
  };
  std::map<std::string, Marked> marked_;
  std::uint64_t filesBytes_ = 0;
  // By source, then by part ("" for what a source made of all its files).
  std::map<const void*, std::map<std::string, KeptMade>> made_;
  std::uint64_t pass_ = 1;
  std::vector<std::string> said_;
};

// What a place looks like from outside without reading it: when it was last written and
// how much it holds. An equal stamp means the state read with it still stands.
struct PlaceStamp {
  std::uint64_t written = 0;
  std::uint64_t size = 0;
  bool operator==(const PlaceStamp&) const = default;
};

// What Undo answers when the place already is as the undo would leave it (the item gone,
// or back, by another hand): nothing was written.
inline constexpr std::int32_t kNothingToUndo = -1;

class Source {
 public:
  virtual ~Source() = default;
  virtual Shape shape() const = 0;
  virtual std::optional<PlaceState> Read(SourceReader& reader) const = 0;
  virtual std::string Name() const = 0;
  virtual PlaceState Missing() const;
  virtual void Describe(PlaceChange& change, const PlaceState& baseline,
                        const PlaceState& current) const;
  // For a place that is long to read: its stamp, taken before Read, so that a state read
  // with an equal stamp can stand without reading again. Nothing: read at every check (a
  // place written too recently for its stamp to tell gives nothing as well).
  virtual std::optional<PlaceStamp> Stamp(SourceReader&) const { return std::nullopt; }
  // 0 on success, kNothingToUndo, otherwise the Windows error code.
  virtual std::int32_t Undo(const PlaceChange& change) const = 0;
  // Undoes several changes of the place, in order, one status each. A source whose undo
  // must look at the whole place looks once.
  virtual std::vector<std::int32_t> UndoAll(const std::vector<PlaceChange>& changes) const;
  // Whether UndoAll may run on another thread than the window's: it uses nothing but its
  // changes and the system (no COM object of the window's thread, nothing the engine
  // holds). The engine then runs it through EngineHost::RunInBackground, so that an undo
  // of thousands of items leaves the window answering.
  virtual bool UndoesInBackground() const { return false; }
  // Whether the undo of a change deletes what was not there before (rather than putting
  // an old value back).
  virtual bool Removes(const PlaceChange& change) const;
  // For the item alert: what the item is registered as and where its file is.
  virtual void ItemDetails(const PlaceChange& change, std::string& progId,
                           std::string& location) const;
  virtual std::vector<WatchedKey> Watch() const { return {}; }
  // Whether the place's owner holds it now, so that an undo must wait (a browser that
  // runs with the profile). A change whose undo waited is not asked about again until
  // this is false.
  virtual bool Busy(const PlaceChange&) const { return false; }
  // Keyed places whose item texts say what their values mean (connection settings
  // decoded): an item keeps its value (NamedValue::typed) for the undo, which writes it
  // back exactly, but only its text is compared, so that bytes that mean the same (a
  // counter moved on) are no change. Otherwise an item's value is compared too.
  virtual bool ComparesTextOnly() const { return false; }
  // Whether a change found by the comparison is asked about at all: a change that is not
  // (a shortcut a browser's installer made) stays out of the baseline and is compared
  // again at every pass, so that a later change to it is asked about.
  virtual bool Asks(const PlaceChange&) const { return true; }
  // Called on the change watch's own thread as well: reads the file system only.
  virtual std::vector<WatchedFolder> WatchFolders() const { return {}; }
};

}  // namespace quillfence
