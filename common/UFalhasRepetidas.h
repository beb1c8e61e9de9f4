#pragma once

#include <QString>

// A failure that comes back at every retry (an insert against a server
// that is down, the sequence locked at the wrap, a settings file that
// cannot be written) is logged when it begins and once when it ends, with
// the number of attempts and how long it lasted: the log says what happened
// without thousands of entries a day in the file the installer reads. Each
// kind of failure is named by the first line of its entry. Safe to call
// from any thread.
class TFalhasRepetidas {
public:
    // pTexto is the whole entry; written when this kind was not failing.
    // Raises what the log raises; a failure whose entry could not be
    // written is tried again at its next repetition.
    static void PFalhou(const QString& pTexto);
    // The kind of pTexto's first line succeeded: a failure that repeated
    // gets its closing entry. Raises nothing: a log that fails here is told
    // by the next entry.
    static void PFuncionou(const QString& pTexto);
    // Whether this kind is failing now (for tests and --estado).
    static bool FFalhando(const QString& pTexto);
    // Forgets every failure (a new run in the same process: the tests).
    static void PEsquece();
};
