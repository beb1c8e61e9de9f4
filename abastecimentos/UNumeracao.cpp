#include "UNumeracao.h"

#include "UArquivoIni.h"
#include "UBancoDados.h"
#include "UErro.h"
#include "UFalhasRepetidas.h"
#include "UGenerico.h"
#include "UGravacaoAtomica.h"
#include "UParametros.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace {

const QString cArquivo = QStringLiteral("ConcentradorTarnex.ini");

QString FTextoIdNaoGravado(const QString& pMotivo)
{
    return QStringLiteral("Não foi possível gravar o Id do próximo abastecimento em %1; ele fica guardado no diário "
                          "de abastecimentos até que o arquivo possa ser gravado.\rMotivo: ")
               .arg(cArquivo) +
           pMotivo;
}

void PRegistra(const QString& pTexto)
{
    try {
        TGenerico::PGeraLog(pTexto);
    } catch (const EErro&) {
        // the numbering holds all the same; the next entry shows the log's failure
    }
}

// A fueling's row told by what only it has: the nozzle's final totaliser
// only moves forward between interventions.
bool FMesmaLinha(const TAbastecimento& pA, const TAbastecimento& pB)
{
    return pA.Codbico() == pB.Codbico() && qRound64(pA.Encerrantefinal() * 1000) == qRound64(pB.Encerrantefinal() * 1000) &&
           qRound64(pA.Litragem() * 1000) == qRound64(pB.Litragem() * 1000);
}

} // namespace

bool TNumeracao::FAntes(TPar pA, TPar pB)
{
    return pA.second < pB.second || (pA.second == pB.second && pA.first < pB.first);
}

TNumeracao::TPar TNumeracao::FSeguinte(TPar pPar)
{
    if (pPar.first == 9999)
        return TPar(1, pPar.second + 1);
    // Past the 32-bit range the count starts again rather than overflow.
    if (pPar.first == std::numeric_limits<int>::max())
        return TPar(1, pPar.second);
    return TPar(pPar.first + 1, pPar.second);
}

TNumeracao::TPar TNumeracao::FProximo(TBancoDados& pBanco)
{
    PResolveIncerto(pBanco);
    PSobeSequencia(pBanco);
    if (!vSequencia)
        vSequencia = pBanco.FRetornaSequencia();
    if (!vConferida)
        PConfere(pBanco);
    return TPar(FId(pBanco), *vSequencia);
}

// --- the Id ------------------------------------------------------------------------

std::optional<int> TNumeracao::FIdDoArquivo(QString& pMotivo) const
{
    try {
        return Parametros ? Parametros->Id() : TParametros().Id();
    } catch (const EErro& erro) {
        pMotivo = erro.Mensagem();
        return std::nullopt;
    }
}

int TNumeracao::FId(TBancoDados& pBanco)
{
    if (vIdNaoGravado && vIdNaoGravado->second == *vSequencia)
        return vIdNaoGravado->first;
    QString motivo;
    const std::optional<int> arquivo = FIdDoArquivo(motivo);
    if (!arquivo)
        return FIdDoBanco(pBanco, motivo);
    if (vPiso && vPiso->second == *vSequencia && *arquivo < vPiso->first) {
        const int id = vPiso->first;
        PRegistra(QStringLiteral("O Id do próximo abastecimento em %1 (%2) voltou para antes do último abastecimento "
                                 "gravado: a numeração continua em %3 na sequência %4.")
                      .arg(cArquivo)
                      .arg(*arquivo)
                      .arg(id)
                      .arg(*vSequencia));
        PGravaId(id, *vSequencia);
        return id;
    }
    return *arquivo;
}

// The file holds something that is not an Id: the database says where the
// numbering stands, and the file gets it back.
int TNumeracao::FIdDoBanco(TBancoDados& pBanco, const QString& pMotivo)
{
    const std::optional<int> maior = pBanco.FMaiorId(*vSequencia);
    int id = maior ? FSeguinte(TPar(*maior, *vSequencia)).first : 1;
    if (vPiso && vPiso->second == *vSequencia && id < vPiso->first)
        id = vPiso->first;
    if (maior && *maior == 9999) {
        // stored at 9999 without the rise: it comes first
        vViradaDe = *vSequencia;
        PSobeSequencia(pBanco);
        return FId(pBanco);
    }
    PRegistra(QStringLiteral("O Id do próximo abastecimento em %1 não pôde ser lido; foi tomado do banco de dados: "
                             "Id %2 na sequência %3.\rMotivo: ")
                  .arg(cArquivo)
                  .arg(id)
                  .arg(*vSequencia) +
              pMotivo);
    PGravaId(id, *vSequencia);
    return id;
}

std::optional<TNumeracao::TPar> TNumeracao::FMarcaDevolvidos() const
{
    const std::lock_guard trava(vTravaSemDiario);
    std::optional<TPar> marca;
    for (const TSemDiario& s : vSemDiario) {
        const TPar par(s.vAbastecimento.Id(), s.vAbastecimento.Sequencia());
        if (s.vDevolvido && (!marca || FAntes(par, *marca)))
            marca = par;
    }
    return marca;
}

void TNumeracao::PGravaId(int pId, int pSequencia, std::unique_ptr<TGravacaoPreparada> pPreparada)
{
    const TPar par(pId, pSequencia);
    const std::optional<TPar> marca = FMarcaDevolvidos();
    if (marca && marca->second == pSequencia && marca->first < pId) {
        // The file stays at the row a given-back fueling left; the Id goes
        // on from memory.
        vIdNaoGravado = par;
        pId = marca->first;
        pPreparada.reset();
    }
    try {
        TBancoDados::PGravaId(pId, std::move(pPreparada));
        if (pId != par.first)
            return;
    } catch (const EErro& erro) {
        vIdNaoGravado = par;
        try {
            vDiario.PGuardaNumeracao(TPar(pId, pSequencia));
        } catch (const EErro&) {
            // only this run knows it; the next start takes it from mvabast
        }
        try {
            TFalhasRepetidas::PFalhou(FTextoIdNaoGravado(erro.Mensagem()));
        } catch (const EErro&) {
        }
        return;
    }
    vIdNaoGravado.reset();
    try {
        vDiario.PGuardaNumeracao(std::nullopt);
    } catch (const EErro&) {
    }
    TFalhasRepetidas::PFuncionou(FTextoIdNaoGravado(QString()));
}

std::unique_ptr<TGravacaoPreparada> TNumeracao::FPrepara(TPar pPar)
{
    if (pPar.first == 9999)
        return nullptr; // the sequence rises first
    try {
        return TArquivoIni(TParametros::FCaminhoArquivo())
            .FPreparaTexto(QStringLiteral("ABASTECIMENTO"), QStringLiteral("ID"), QString::number(FSeguinte(pPar).first));
    } catch (const EErro&) {
        return nullptr; // PUsado writes it then, and says why it cannot
    }
}

// --- moving on ------------------------------------------------------------------

void TNumeracao::PUsado(TBancoDados& pBanco, TPar pPar, std::unique_ptr<TGravacaoPreparada> pPreparada)
{
    // A row an earlier run left, found again: the numbering may have moved
    // past it then, and other fuelings have taken the pairs after it.
    if (!vUltimo) {
        PConfereSeNecessario(pBanco);
        if (FJaPassou(pBanco, pPar))
            return;
    }
    if (vUltimo && !FAntes(*vUltimo, pPar))
        return;
    vUltimo = pPar;
    if (pPar.first == 9999) {
        vViradaDe = pPar.second; // the next pair waits for it
        return;
    }
    vPiso = FSeguinte(pPar);
    PGravaId(FSeguinte(pPar).first, pPar.second, std::move(pPreparada));
}

// After 9999 the sequence rises once, from the sequence the 9999 was stored
// in: a rise that committed but lost its answer is not made again. Starting
// the Id again at 1 in a sequence that did not rise would number the next
// fueling like one already stored.
void TNumeracao::PSobeSequencia(TBancoDados& pBanco)
{
    if (!vViradaDe)
        return;
    if (!vSequencia)
        vSequencia = pBanco.FRetornaSequencia();
    const QString texto = QStringLiteral("Ocorreu um erro ao tentar alterar a sequência do abastecimento.");
    int atual = pBanco.FRetornaSequencia();
    if (atual == *vViradaDe) {
        if (!pBanco.FAlteraSequencia())
            throw EErro(texto + QStringLiteral("\rOs abastecimentos ficam pendentes e a numeração continua quando a "
                                               "sequência puder ser alterada."));
        atual = pBanco.FRetornaSequencia();
    }
    TFalhasRepetidas::PFuncionou(texto);
    vViradaDe.reset();
    vSequencia = atual;
    vPiso = TPar(1, atual);
    PGravaId(1, atual);
}

// --- a lost insert ------------------------------------------------------------------

void TNumeracao::PIncerto(const TAbastecimento& pAbastecimento, qint64 pAnexo, bool pSemDiario,
                          const std::optional<TDiarioAbastecimentos::TEntrega>& pEntrega)
{
    vIncerto = TIncerto{pAbastecimento, pAnexo, pSemDiario, pEntrega};
}

void TNumeracao::PPassaSeGravado(TBancoDados& pBanco, TPar pPar)
{
    if (pBanco.FExistePar(pPar.first, pPar.second))
        PUsado(pBanco, pPar);
}

// A look made while the lost attachment is still on the server could miss a
// commit it makes a moment later: the fueling would be stored again, under
// the same pair. Once it is gone, a row it left uses its pair up.
void TNumeracao::PResolveIncerto(TBancoDados& pBanco)
{
    if (!vIncerto)
        return;
    pBanco.PAguardaFimDoAnexo(vIncerto->vAnexo);
    const TAbastecimento& abastecimento = vIncerto->vAbastecimento;
    if (pBanco.FExisteAbastecimento(abastecimento)) {
        if (vIncerto->vSemDiario) {
            const std::lock_guard trava(vTravaSemDiario);
            vSemDiario.push_back({vIncerto->vEntrega, abastecimento, true});
        }
        PUsado(pBanco, TPar(abastecimento.Id(), abastecimento.Sequencia()));
    }
    vIncerto.reset();
}

void TNumeracao::PGravadoSemDiario(const TDiarioAbastecimentos::TEntrega& pEntrega,
                                   const TAbastecimento& pAbastecimento)
{
    const std::lock_guard trava(vTravaSemDiario);
    vSemDiario.push_back({pEntrega, pAbastecimento});
}

std::optional<TAbastecimento> TNumeracao::FGravadoSemDiario(
    const std::optional<TDiarioAbastecimentos::TEntrega>& pEntrega, const TAbastecimento& pAbastecimento)
{
    std::optional<TAbastecimento> achado;
    bool eraDevolvido = false;
    {
        const std::lock_guard trava(vTravaSemDiario);
        const auto gravado = std::find_if(vSemDiario.begin(), vSemDiario.end(), [&](const TSemDiario& s) {
            if (s.vEntrega && pEntrega)
                return s.vEntrega->vInstancia == pEntrega->vInstancia && s.vEntrega->vNumero == pEntrega->vNumero;
            return !s.vEntrega && FMesmaLinha(s.vAbastecimento, pAbastecimento);
        });
        if (gravado == vSemDiario.end())
            return std::nullopt;
        // Taken now: the component is told, and the file may move on.
        eraDevolvido = std::exchange(gravado->vDevolvido, false);
        achado = gravado->vAbastecimento;
    }
    if (eraDevolvido && vIdNaoGravado)
        PGravaId(vIdNaoGravado->first, vIdNaoGravado->second);
    return achado;
}

void TNumeracao::PEsqueceEntregas(const QString& pInstancia, qint64 pBase)
{
    const std::lock_guard trava(vTravaSemDiario);
    std::erase_if(vSemDiario, [&](const TSemDiario& s) {
        return s.vEntrega && (s.vEntrega->vInstancia != pInstancia || s.vEntrega->vNumero < pBase);
    });
}

// --- the start ---------------------------------------------------------------------

// Nothing on disk may say more than mvabast: the file written before a crash
// cut the run short, or not at all (a full disk), or restored from an old
// copy. The rows past the file name the fuelings they came from.
void TNumeracao::PConfere(TBancoDados& pBanco)
{
    QString motivo;
    std::optional<int> arquivo = FIdDoArquivo(motivo);
    const std::optional<TPar> guardada = vDiario.FNumeracaoGuardada();
    if (arquivo && guardada && guardada->second == *vSequencia && guardada->first > *arquivo)
        arquivo = guardada->first;
    if (!arquivo) {
        // FId takes it from mvabast; until then nothing may move the file
        // below what mvabast holds.
        const std::optional<int> maior = pBanco.FMaiorId(*vSequencia);
        vPiso = maior ? FSeguinte(TPar(*maior, *vSequencia)) : TPar(1, *vSequencia);
        vConferida = true;
        return;
    }
    vPiso = TPar(*arquivo, *vSequencia);
    const std::optional<int> maior = pBanco.FMaiorId(*vSequencia);
    if (!maior && *arquivo != 1 && FDaSequenciaAnterior(pBanco)) {
        PRegistra(QStringLiteral("O Id do próximo abastecimento em %1 (%2) é da sequência %3, que terminou no Id "
                                 "9999: a numeração continua em 1 na sequência %4.")
                      .arg(cArquivo)
                      .arg(*arquivo)
                      .arg(*vSequencia - 1)
                      .arg(*vSequencia));
        vConferida = true;
        vPiso = TPar(1, *vSequencia);
        PGravaId(1, *vSequencia);
        return;
    }
    if (maior && *maior >= *arquivo) {
        PLembraLinhasDesde(pBanco, *vSequencia, *arquivo);
        PRegistra(QStringLiteral("O Id do próximo abastecimento em %1 (%2) estava atrás do banco de dados, que já "
                                 "tem o Id %3 na sequência %4: a numeração continua depois dele.")
                      .arg(cArquivo)
                      .arg(*arquivo)
                      .arg(*maior)
                      .arg(*vSequencia));
        vConferida = true;
        PUsado(pBanco, TPar(*maior, *vSequencia));
        PSobeSequencia(pBanco);
        return;
    }
    vConferida = true;
    // Kept in the journal: the file does not have it yet.
    if (guardada && guardada->second == *vSequencia && guardada->first == *arquivo)
        PGravaId(guardada->first, guardada->second);
}

// The sequence rose after a 9999 of ours and nothing is stored in it yet:
// an Id the file still holds was written before the rise (a crash took the
// write of 1 with it).
bool TNumeracao::FDaSequenciaAnterior(TBancoDados& pBanco)
{
    return *vSequencia > 0 && pBanco.FMaiorId(*vSequencia - 1) == 9999;
}

void TNumeracao::PConfereNaPartida(TBancoDados& pBanco)
{
    try {
        PConfereSeNecessario(pBanco);
        PSobeSequencia(pBanco);
    } catch (const EErro&) {
        // the first pair asks again
    }
}

void TNumeracao::PConfereSeNecessario(TBancoDados& pBanco)
{
    if (!vSequencia)
        vSequencia = pBanco.FRetornaSequencia();
    if (!vConferida)
        PConfere(pBanco);
}

// Whether the numbering stands past pPar already: the file's Id (or the one
// kept for it) in the current sequence, or a later sequence.
bool TNumeracao::FJaPassou(TBancoDados& pBanco, TPar pPar) const
{
    if (vUltimo)
        return !FAntes(*vUltimo, pPar);
    if (vPiso && FAntes(pPar, *vPiso))
        return true; // the start's comparison stands past it already
    std::optional<int> id;
    if (vIdNaoGravado && vIdNaoGravado->second == *vSequencia)
        id = vIdNaoGravado->first;
    else {
        QString motivo;
        id = FIdDoArquivo(motivo);
    }
    if (*vSequencia > pPar.second) {
        // The sequence rose after pPar, and the file moved on with it,
        // unless the run died between the rise and the Id's write: the file
        // still says 9999 and the new sequence has no row yet.
        return !(pPar.first == 9999 && id == 9999 && *vSequencia == pPar.second + 1 && !pBanco.FMaiorId(*vSequencia));
    }
    return *vSequencia == pPar.second && id && *id > pPar.first;
}

void TNumeracao::PLembraLinhasDesde(TBancoDados& pBanco, int pSequencia, int pId)
{
    std::vector<TAbastecimento> linhas = pBanco.FAbastecimentosDesde(pSequencia, pId);
    const std::lock_guard trava(vTravaSemDiario);
    for (TAbastecimento& linha : linhas)
        vSemDiario.push_back({std::nullopt, std::move(linha)});
}

// --- forecasts -----------------------------------------------------------------------

std::optional<TNumeracao::TPar> TNumeracao::FPrevisaoAtual(TBancoDados& pBanco)
{
    if (vIncerto || vViradaDe)
        return std::nullopt;
    try {
        return FProximo(pBanco);
    } catch (const EErro&) {
        return std::nullopt; // the fuelings go without, each journaling its own attempt
    }
}
