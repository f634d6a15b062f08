// Another of the built-in engines made the default, as the search settings do.
const { SearchService } = ChromeUtils.importESModule(
  "moz-src:///toolkit/components/search/SearchService.sys.mjs");
await SearchService.init();
const current = await SearchService.getDefault();
const other = (await SearchService.getVisibleEngines()).find(e => e.name != current.name);
await SearchService.setDefault(other, SearchService.CHANGE_REASON.USER);
return (await SearchService.getDefault()).name;
