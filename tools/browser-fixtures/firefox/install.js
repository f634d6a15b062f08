// The test add-on installed from its file, as the add-ons page does with "Install Add-on From File".
const { AddonManager } = ChromeUtils.importESModule("resource://gre/modules/AddonManager.sys.mjs");
const file = Cc["@mozilla.org/file/local;1"].createInstance(Ci.nsIFile);
file.initWithPath(Services.env.get("QF_XPI"));
const install = await AddonManager.getInstallForFile(file);
const addon = await install.install();
return addon.id + " " + addon.name;
