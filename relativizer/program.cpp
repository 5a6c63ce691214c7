/*
 * Runs one conversion of a PCL file and turns every way it can end into an exit status.
 * run_command holds a memory reserve and builds Params, and run_inlayer wraps them in an Inlayer.
 * run_steps prints the banner and subtitle, then either the help text or the processing: open the
 * file for reading and writing, rewrite the head, repair the tail with the push result, check the
 * length and close, and report. A Stop ends with its own status; a bad_alloc is reported by
 * run_inlayer after the banner, or by report_no_memory, which prints the banner first.
 */
#include "program.hpp"

#include <cstdio>
#include <new>

#include "file_check.hpp"
#include "head_scan.hpp"
#include "stop.hpp"
#include "tail_repair.hpp"

namespace inlayer {

namespace {

bool asks_for_help(const Params& params)
{
    // Fewer than two words means there is nothing after words[0]; a lone ?, -? or /? also asks for
    // help.
    if (params.words.size() < 2)
        return true;
    const std::string& first = params.words[1];
    return first == "?" || first == "-?" || first == "/?";
}

void write_help(Console& con)
{
    static constexpr std::string_view HELP[] = {
        "Programmaufruf: Inlayer \"pcl-datei\" [-X] [-P]",
        "",
        "Inlayer bearbeitet Grafik-Dateien mit Steuerkommandos für den HP Laser-Jet",
        "(PCL-Dateien), so daß die Grafiken anschließend in Texte eingfügt werden",
        "können. Dazu werden alle Steuerzeichen und PCL-Kommandos vor dem Beginn",
        "des ersten Grafik-Bereichs (durch das PCL-Kommando *r0A bzw. *r1A) entfernt.",
        "Ausgenommen ist das PCL-Kommando zur Einstellung der Grafik-Auflösung (*t).",
        "Der Beginn des ersten Grafik-Bereichs wird als relativ positionierter",
        "Grafik-Bereich ausgewiesen (PCL-Kommando *r1A).",
        "",
        "Optionale Parameter: -X verhindert, daß horizontale Positionierungen",
        "                        (PCL-Kommando *p###X) eliminiert werden.",
        "                     -P sichert die Druckposition am Zeichnungsanfang.",
        "",
        "Falls am Anfang der PCL-Datei nicht genügend Platz vorhanden ist, um den",
        "Beginn eines relativen Grafik-Bereichs zu definieren (PCL-Kommando *r1A),",
        "wird das Kommando *r1 abgesetzt und eine Warnung ausgegeben.",
    };
    for (const std::string_view line : HELP)
        put_line(con, line);
}

void write_report(Inlayer& run)
{
    // The timer gives hundredths, shown as seconds: 1234 prints as "   12.34".
    const std::int32_t hundredths = Timer_Elapsed(run.timer);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%8.2f", hundredths / 100.0);
    put_line(run.con, "Konvertierung beendet.");
    put_line(run.con, "Datei ", run.file_name);
    put_line(run.con, "Anzahl Bytes    : ", Figure(run.pcl_size, 8));
    put_line(run.con, "Verbrauchte Zeit:    ", seconds, " sec.");
}

// Every run starts with the banner and a line saying what the program
// does; the measured time starts between the two.
void write_banner(Console& con)
{
    put_line(con, banner());
    put_line(con);
}

void write_subtitle(Console& con)
{
    put_line(con, "Konvertierung einer HP-Laser-Jet PCL-Datei zur Übernahme in Textsysteme");
    put_line(con);
}

int run_steps(Inlayer& run)
{
    Console& con = run.con;
    run.help_mode = asks_for_help(run.params);
    // Only the help screen clears the console first.
    if (run.help_mode)
        Clr_Scr(con);
    write_banner(con);
    Timer_Start(run.timer);
    write_subtitle(con);
    if (run.help_mode) {
        write_help(con);
        // Help returns before Param_Init and open_pcl_file, so no file is opened or changed.
        return EXIT_OK;
    }

    Param_Init(run.params, con, 1, 1, "PX", "-/");
    // The first positional word is the PCL file name, which the checks and the report use.
    run.file_name = Param_Pos(run.params, 1);

    open_pcl_file(run);
    // Whether prepare_head placed a PUSH in the head is what repair_tail is told.
    const bool push_set = prepare_head(run);
    repair_tail(run, push_set);
    close_pcl_file(run);
    write_report(run);
    return EXIT_OK;
}

[[noreturn]] void fail_length_changed(Inlayer& run, std::int64_t now)
{
    Console& con = run.con;
    put_line(con, "Fehler!!");
    put_line(con, "Die Länge der Datei ", run.file_name, " hat sich während der Bearbeitung geändert!");
    put_line(con, "Anzahl Bytes beim Öffnen: ", Figure(run.pcl_size, 8));
    put_line(con, "Anzahl Bytes jetzt      : ", Figure(now, 8));
    put_line(con, "Die Datei wird nicht weiter verändert.");
    put_line(con, "Programm-Abbruch!");
    stop(EXIT_FATAL);
}

} // namespace

void open_pcl_file(Inlayer& run)
{
    FILE_ASSIGN(run.file, run.file_name, PCL_BUFFER_SIZE, run.status);
    run.check("assign", run.file_name);
    FILE_OPEN(run.file, "inout", run.status);
    run.check("open", run.file_name);
    // pcl_size, taken once here, bounds the head scan and is the length that close_pcl_file
    // compares against.
    run.pcl_size = GET_FILE_SIZE(run.file, run.status);
    run.check("getsize", run.file_name);
}

void check_length_unchanged(Inlayer& run)
{
    // This asks for the size now, not the one recorded at opening; any difference stops the run
    // before FILE_CLOSE, with both sizes printed.
    const std::int64_t now = GET_FILE_SIZE_NOW(run.file, run.status);
    run.check("getsize", run.file_name);
    if (now != run.pcl_size)
        fail_length_changed(run, now);
}

void close_pcl_file(Inlayer& run)
{
    check_length_unchanged(run);
    FILE_CLOSE(run.file, run.status);
    run.check("close", run.file_name);
}

std::string_view banner()
{
    // "Programm ", the name, its version and date, sixteen blanks and the
    // credit of this build.
    return "Programm INLAYER  -  Version 1.6 vom 11.09.90                Neufassung: pcltools";
}

int run_inlayer(Console& con, Params params)
{
    // The Inlayer takes ownership of params; a Stop is not caught here and reaches run_command.
    Inlayer run(con, std::move(params));
    try {
        return run_steps(run);
    } catch (const std::bad_alloc&) {
        // Memory ran out (the title is out already, nothing allocates before
        // it) somewhere other than in FILE_ASSIGN, which reports its own.
        report_out_of_memory(con, run.file_name);
        return EXIT_FATAL;
    }
}

int report_no_memory(Console& con)
{
    // Called where no banner is out yet, so it prints the banner and subtitle itself and reports
    // with an empty file name.
    write_banner(con);
    write_subtitle(con);
    report_out_of_memory(con, "");
    return EXIT_FATAL;
}

int run_command(Console& con, int argc, const char* const* argv)
{
    // Memory so short that not even the way out of a stop is there: say so
    // without throwing.
    if (!hold_memory_reserve())
        return report_no_memory(con);
    try {
        return run_inlayer(con, Params(argc, argv));
    } catch (const Stop& stop) {
        // A Stop from anywhere in the run carries its exit status, and it arrives here after
        // run_inlayer has unwound.
        return stop.status();
    } catch (const std::bad_alloc&) {
        // While the command line was taken in, before the banner.
        return report_no_memory(con);
    }
}

} // namespace inlayer
