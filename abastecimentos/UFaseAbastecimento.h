#pragma once

// The life of one fueling, from the component's event to its end. One
// field holds it (TDiarioAbastecimentos::TEntrada::vFase); the capture moves
// it only through FMuda, which refuses a step this table does not have.
//
//   from        to          when                                         on disk before the step
//   Recebido    Guardado    the journal took the event                   "A"/"D", synced
//   Recebido    Numerado    the journal took it with its attempt         "A"/"D" and "T", synced
//                           or, the journal failing, while the           nothing: the component keeps it
//                           component still keeps it
//   Recebido    Descartado  no fueling of the station's (a nozzle it
//   Guardado    Descartado  does not know, an off-line one without date)
//   Guardado    Numerado    an insert is about to run under (Id, seq)    "T", synced
//   Recebido    Gravado     its row was stored before, when the journal
//   Guardado    Gravado     could not take it: known by its delivery, or
//                           by nozzle, final totaliser and volume
//   Numerado    Gravado     the commit answered, or the row was found
//   Numerado    Incerto     the answer was lost with the connection      "P", synced
//   Numerado    Recusado    refused for good: no row, the Id used up
//   Numerado    Guardado    failed before its commit: no row             (a lost "T" is looked for)
//   Numerado    Recebido    the same, for one the journal never held
//   Incerto     Gravado     its attachment left the server; row there
//   Incerto     Guardado    its attachment left the server; no row
//   Numerado    Descartado  its nozzle left the registry meanwhile: a row
//   Incerto     Descartado  it left stays, and the numbering moves past it
//   Gravado     Encerrado   numbering past it, its log entry written     "F"
//   Recusado    Encerrado   numbering past it, its log entry written     "F", synced
//   Descartado  Encerrado                                                "F"
//
// What holds in each:
// - Recebido: only the component holds the fueling; it is answered "taken"
//   only from a later phase.
// - Guardado: the journal holds it; no insert of it may have committed.
// - Numerado, Incerto: a row may be in mvabast under its attempt; nothing is
//   inserted for it again before that row has been looked for, and, when
//   Incerto, before the attachment of the lost insert has left the server.
//   It goes back to Guardado or Recebido only from an insert known to have
//   failed before its commit. One the journal could not take stays in this
//   run's memory, and the row itself names it after a restart (nozzle,
//   final totaliser, volume).
// - Gravado: its row is in mvabast; it is never inserted again.
// - Encerrado: nothing is left to do; the journal remembers its delivery
//   until the component has forgotten it.
enum class TFaseAbastecimento { Recebido, Guardado, Numerado, Incerto, Gravado, Recusado, Descartado, Encerrado };

// Whether the table above has the step.
constexpr bool FPassoValido(TFaseAbastecimento pDe, TFaseAbastecimento pPara)
{
    using F = TFaseAbastecimento;
    switch (pDe) {
    case F::Recebido:
        return pPara == F::Guardado || pPara == F::Numerado || pPara == F::Gravado || pPara == F::Descartado;
    case F::Guardado:
        return pPara == F::Numerado || pPara == F::Gravado || pPara == F::Descartado;
    case F::Numerado:
        return pPara == F::Gravado || pPara == F::Incerto || pPara == F::Recusado || pPara == F::Guardado ||
               pPara == F::Recebido || pPara == F::Descartado;
    case F::Incerto:
        return pPara == F::Gravado || pPara == F::Guardado || pPara == F::Descartado;
    case F::Gravado:
    case F::Recusado:
    case F::Descartado:
        return pPara == F::Encerrado;
    case F::Encerrado:
        return false;
    }
    return false;
}

// Whether a row of the fueling may be in mvabast.
constexpr bool FPodeTerLinha(TFaseAbastecimento pFase)
{
    using F = TFaseAbastecimento;
    return pFase == F::Numerado || pFase == F::Incerto || pFase == F::Gravado;
}
