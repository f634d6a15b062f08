# The fuzz targets, one a decoder of outside bytes: tests/fuzz/<name>_fuzz.cpp, its seeds
# tests/fuzz/corpus/<name>, its dictionary (where it has one) dictionaries/<name>.dict.
# Read by the native fuzz build and by the Windows build's replay of the corpus.
set(QF_FUZZ_TARGETS mozlz4 json json_paths extension_settings firefox_prefs connection hosts ini
    record kept_links)
