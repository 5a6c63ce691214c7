// Texts and byte strings that several relativizer tests compare against.
#pragma once

#include <string>

#include "run_helper.hpp"

// The banner and the subtitle, as every run starts.
inline const std::string BANNER = "Programm INLAYER  -  Version 1.6 vom 11.09.90                Neufassung: pcltools\n\n"
                                  "Konvertierung einer HP-Laser-Jet PCL-Datei zur Übernahme in Textsysteme\n\n";

// Each command text comes from esc, so tests compare against whatever form esc gives for these PCL
// commands.
inline const std::string START = esc("*r1A");
inline const std::string PUSH = esc("&f0S");
inline const std::string POP = esc("&f1S");

// Every warning ends in a blank line, so several warnings joined in the expected console text stay
// apart just as they are printed.
inline const std::string WARN_INCORRECT = "Warnung!!\nKommando START GRAPHICS nicht korrekt (*r0A, *rA, *r1A)!\n"
                                          "Das Kommando wird angepaßt.\n\n";
inline const std::string WARN_NO_ROOM = "Warnung!!\nKeine Möglichkeit zur Unterbringung des START GRAPHICS\n"
                                        "Kommandos \"*r1A\" am Anfang der Datei.\n"
                                        "Es wird stattdessen das Kommando \"*r1\" verwendet, was bei\n"
                                        "einigen kompatiblen Druckern zu Problemen führen kann.\n\n";
// The space before the newline in the second line is part of the text and must stay for an exact
// match; WARN_NO_POP has the same.
inline const std::string WARN_NO_PUSH = "Warnung!!\nDer Parameter -P wurde angegeben, aber es gibt keine Möglichkeit\n"
                                        "das PUSH-Kommando am Anfang der Datei unterzubringen. \n"
                                        "Der Parameter wird ignoriert.\n\n";
inline const std::string WARN_NO_POP = "Warnung!!\nDer Parameter -P wurde angegeben, aber es gibt keine Möglichkeit\n"
                                       "das POP-Kommando am Ende der Datei unterzubringen. \n"
                                       "Das PUSH-Kommando am Anfang der Datei wurde bereits gesetzt\n\n";

// Builds n NUL bytes for expected byte strings; n = 0 gives an empty string.
inline std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// The console text between the subtitle and the report.
inline std::string warnings(const std::string& text)
{
    // Only the end of the subtitle is searched for, so the text cut out starts just after its
    // blank line.
    const std::string subtitle = "Textsysteme\n\n";
    const std::size_t from = text.find(subtitle);
    if (from == std::string::npos)
        return "<no subtitle>";
    const std::size_t begin = from + subtitle.size();
    const std::size_t end = text.find("Konvertierung beendet.");
    // With no "Konvertierung beendet." the rest of the text is returned. For
    // "...Textsysteme\n\nW\nKonvertierung beendet." the result is "W\n".
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}
