Services.prefs.setStringPref("browser.startup.homepage", "https://home.fixtures.example/");
return Services.prefs.getStringPref("browser.startup.homepage");
