"""Copies the files the guard reads out of a browser's profile, trimmed to what it reads.

  trim.py chromium <user data folder> <fixture folder> <extension folder>
  trim.py firefox <profile folder> <fixture folder>
  trim.py firefox-before-update <fixture folder> <fixture folder>
  trim.py chromium-removed <fixture folder> <fixture folder>

Trimming removes members, never changes one that stays: every value kept is the
browser's own. The one rewrite is the absolute path of an extension loaded from a folder,
which becomes "@EXTENSION@" for the tests to point at their copy of that folder.
"""
import json
import os
import re
import shutil
import sys

# Chromium: the top-level members the guard reads, and those that say whose profile it is.
CHROMIUM_KEEP = ["homepage", "homepage_is_newtabpage", "session", "default_search_provider_data",
                 "intl", "extensions"]
# Of an extension's entry, what says where it came from, what state it is in and its name.
ENTRY_KEEP = ["location", "from_webstore", "path", "state", "disable_reasons", "current_locale",
              "manifest", "was_installed_by_default", "creation_flags"]
MANIFEST_KEEP = ["name", "version", "default_locale", "current_locale"]
# Firefox: the add-on fields the guard reads and those that tell the browser's own apart.
ADDON_KEEP = ["id", "version", "type", "location", "active", "userDisabled", "appDisabled",
              "foreignInstall", "isBuiltin", "isSystem", "visible", "defaultLocale", "locales",
              "path", "rootURI", "signedState"]
PREF_PREFIXES = ("browser.startup.", "network.proxy.", "xpinstall.", "browser.search.",
                 "intl.locale.")


def dump_compact(value, path):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, separators=(",", ":"))


def chromium_preferences(source, target, extension):
    with open(source, encoding="utf-8") as f:
        prefs = json.load(f)
    kept = {k: prefs[k] for k in CHROMIUM_KEEP if k in prefs}
    settings = kept.get("extensions", {}).get("settings", {})
    for entry in settings.values():
        for key in list(entry):
            if key not in ENTRY_KEEP:
                del entry[key]
        manifest = entry.get("manifest")
        if isinstance(manifest, dict):
            entry["manifest"] = {k: manifest[k] for k in MANIFEST_KEEP if k in manifest}
        if entry.get("path") == extension:
            entry["path"] = "@EXTENSION@"
    if "extensions" in kept:
        kept["extensions"] = {"settings": settings}
    dump_compact(kept, target)


def chromium(user_data, fixture, extension):
    os.makedirs(fixture, exist_ok=True)
    with open(os.path.join(user_data, "Local State"), encoding="utf-8") as f:
        local = json.load(f)
    info = local.get("profile", {}).get("info_cache", {})
    state = {"intl": local.get("intl", {}),
             "profile": {"info_cache": {name: {"name": v.get("name")} for name, v in info.items()},
                         "last_used": local.get("profile", {}).get("last_used")}}
    dump_compact(state, os.path.join(fixture, "Local State"))
    for profile in sorted(os.listdir(user_data)):
        folder = os.path.join(user_data, profile)
        if not os.path.isfile(os.path.join(folder, "Preferences")):
            continue
        os.makedirs(os.path.join(fixture, profile), exist_ok=True)
        chromium_preferences(os.path.join(folder, "Preferences"),
                             os.path.join(fixture, profile, "Preferences"), extension)
        secure = os.path.join(folder, "Secure Preferences")
        if os.path.isfile(secure):
            shutil.copy(secure, os.path.join(fixture, profile, "Secure Preferences"))


def firefox_addons(source, target, drop=None):
    with open(source, encoding="utf-8") as f:
        data = json.load(f)
    addons = []
    for addon in data.get("addons", []):
        if drop and addon.get("id") == drop:
            continue
        kept = {k: addon[k] for k in ADDON_KEEP if k in addon}
        if isinstance(kept.get("defaultLocale"), dict):
            kept["defaultLocale"] = {"name": kept["defaultLocale"].get("name")}
        if isinstance(kept.get("locales"), list):
            kept["locales"] = [{"name": l.get("name"), "locales": l.get("locales")}
                               for l in kept["locales"]]
        for key in ("path", "rootURI"):
            if isinstance(kept.get(key), str) and "/tmp/" in kept[key]:
                kept[key] = re.sub(r".*/tmp/[^/]+/firefox", "@PROFILE@", kept[key])
        addons.append(kept)
    dump_compact({"schemaVersion": data.get("schemaVersion"), "addons": addons}, target)


def firefox(profile, fixture):
    os.makedirs(fixture, exist_ok=True)
    with open(os.path.join(profile, "prefs.js"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    kept = [l for l in lines if l.startswith("//") or l == "" or
            any(l.startswith('user_pref("' + p) for p in PREF_PREFIXES)]
    with open(os.path.join(fixture, "prefs.js"), "w", encoding="utf-8") as f:
        f.write("\n".join(kept).strip("\n") + "\n")
    for name in ("user.js", "search.json.mozlz4"):
        if os.path.isfile(os.path.join(profile, name)):
            shutil.copy(os.path.join(profile, name), os.path.join(fixture, name))
    if os.path.isfile(os.path.join(profile, "extensions.json")):
        firefox_addons(os.path.join(profile, "extensions.json"),
                       os.path.join(fixture, "extensions.json"))
    extensions = os.path.join(profile, "extensions")
    if os.path.isdir(extensions) and os.listdir(extensions):
        with open(os.path.join(fixture, "extensions folder.txt"), "w") as f:
            f.write("\n".join(sorted(os.listdir(extensions))) + "\n")


def firefox_before_update(source, fixture):
    # The add-on list as the release before brought it: without its newest built-in add-on.
    shutil.copytree(source, fixture, dirs_exist_ok=True)
    firefox_addons(os.path.join(source, "extensions.json"),
                   os.path.join(fixture, "extensions.json"), drop="ipp-activator@mozilla.com")


def chromium_removed(source, fixture):
    # The profile without the entry of the extension loaded from its folder.
    shutil.copytree(source, fixture, dirs_exist_ok=True)
    path = os.path.join(fixture, "Default", "Preferences")
    with open(path, encoding="utf-8") as f:
        prefs = json.load(f)
    settings = prefs["extensions"]["settings"]
    for key in [k for k, v in settings.items() if v.get("path") == "@EXTENSION@"]:
        del settings[key]
    dump_compact(prefs, path)


if sys.argv[1] == "chromium":
    chromium(*sys.argv[2:5])
elif sys.argv[1] == "firefox":
    firefox(*sys.argv[2:4])
elif sys.argv[1] == "chromium-removed":
    chromium_removed(*sys.argv[2:4])
else:
    firefox_before_update(*sys.argv[2:4])
