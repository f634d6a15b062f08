const { AddonManager } = ChromeUtils.importESModule("resource://gre/modules/AddonManager.sys.mjs");
const addon = await AddonManager.getAddonByID("locale-search@fixtures.example");
await addon.enable();
return addon.userDisabled;
