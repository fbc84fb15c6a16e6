// The one locale list of the process (created in start-up after the translation table). Declared
// apart from Locales.h so start-up code can create it without the dataset header.
#pragma once

#include <string>

class TLocales;

// uiLocale: the ICU id of the user-interface locale; empty = the user's environment.
TLocales &CreateLocales(const std::string &uiLocale = {});
TLocales *Locales();
void DestroyLocales();
