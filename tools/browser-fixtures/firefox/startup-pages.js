// Several start-up pages: the home page setting with two pages, shown at every start.
Services.prefs.setStringPref("browser.startup.homepage",
                             "https://start.fixtures.example/a|https://start.fixtures.example/b");
return Services.prefs.getStringPref("browser.startup.homepage");
