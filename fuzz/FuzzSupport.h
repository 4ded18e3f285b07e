#pragma once

// Shared plumbing of the fuzz targets: fatal messages become exceptions, standard output goes
// to /dev/null, inputs are written to files of a scratch folder (the readers open files by
// name), and the process-wide state of the program is reset before every input, so that each
// input behaves as in a fresh run of the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Thrown by the fatal hook that the fuzz targets install: error and numerror have printed
// their message, and the program would now exit with status 1.
struct FatalExit
{
   std::string message;
};

// Once per process (from LLVMFuzzerInitialize): installs the throwing fatal hook, sends
// standard output to /dev/null unless TARNWICK_FUZZ_OUTPUT is set, and creates the scratch
// folder.
class Pedigree;

void FuzzInitialize();

// Brings every piece of process-wide state back to its state at program start: the pedigree
// registry and its once-per-run notes, the line-end state of line reading, the globals of the
// simplex log-likelihood and the class-wide settings of the pedigree loader. Only the fuzz
// targets call it.
void ResetProcessState();

// Start and end of every input: BeginInput resets the process-wide state and notes the open
// file descriptors; EndInput closes those that the input left open (a fatal message ends a
// reader before it closes its file, where the program would exit), so that the descriptors
// never run out.
void BeginInput();
void EndInput();

// The scratch folder of this process, without a trailing slash.
const std::string& ScratchFolder();

// Writes text to the file name inside the scratch folder and returns its full path.
std::string WriteScratchFile(const std::string& name, const std::string& text);
// The same, gzip-compressed.
std::string WriteScratchGzip(const std::string& name, const std::string& text);

// Splits the input at every line that holds exactly "%%" (the line break before it and the
// one after it belong to the separator): "a\n%%\nb" gives "a" and "b".
std::vector<std::string> SplitSections(const uint8_t* data, size_t size);

// Runs the program's main in the scratch folder with these arguments (argv[0] added); a fatal
// message ends it early. Returns main's result, or 1 after a fatal message.
// Adds a founder (male, parents unknown) of the family famid with the id pid to ped.
void AddPerson(Pedigree& ped, const char* famid, const char* pid);

int RunProgram(const std::vector<std::string>& arguments);
