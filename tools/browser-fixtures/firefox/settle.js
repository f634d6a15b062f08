// Waits until the search engines and the add-ons are read, as after any start.
const { AddonManager } = ChromeUtils.importESModule("resource://gre/modules/AddonManager.sys.mjs");
const { SearchService } = ChromeUtils.importESModule(
  "moz-src:///toolkit/components/search/SearchService.sys.mjs");
await SearchService.init();
const addons = await AddonManager.getAllAddons();
const engine = await SearchService.getDefault();
return {engine: engine.name, addons: addons.map(a => a.id + (a.isActive ? "" : " (inactive)"))};
