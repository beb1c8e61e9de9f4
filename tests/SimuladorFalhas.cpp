// A search for a second row. One seed drives a run of fuelings through the
// real journal, capture, numbering and database code (the embedded engine,
// real files in a directory of the run's own), and draws from the same seed
// every fault at the seams the code already has: the disk (a write, sync or
// rename failing, or the process dying right there), the database client (an
// answer lost before or after its commit, a commit that lands late, an attach
// that fails, a lock, a refusal), the component's deliveries (again, twice,
// out of order, a backlog) and the settings file (missing, unreadable, behind
// the database), the wrap at 9999 included. After each run, with the faults
// gone and the program started again, it checks: every fueling delivered is
// stored once (or refused for good), no two rows share (sequence, Id), the Id
// file is not behind the database, and no fueling has two log entries.
//
// The process dying is modelled in the process: from the chosen step on,
// nothing more reaches the disk or the database, what was written stays (a
// killed process loses nothing the kernel has), and the objects of the run
// are made anew from what is on disk. Power cuts, which lose what was not
// synced, are the crash-point harness's.
//
//   simulador_falhas [--inicio S] [--sementes N] [--segundos T] [--detalhe] [--por-semente]
//
// A failing seed prints the command that replays it.
#include "ApoioBanco.h"
#include "UBancoDados.h"
#include "UCapturaAbastecimento.h"
#include "UConfiguracaoRegional.h"
#include "UDiarioAbastecimentos.h"
#include "UDiretorioPrograma.h"
#include "UDisco.h"
#include "UErro.h"
#include "UFalhasRepetidas.h"
#include "UGenerico.h"
#include "UParametros.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <vector>

namespace {

// The kinds of fault, as the summary counts them.
enum TFalha {
    cDiscoCheio,
    cErroEs,
    cMorte,
    cRespostaPerdidaAntes,
    cRespostaPerdidaDepois,
    cCommitTardio,
    cConexaoRecusada,
    cTrava,
    cRecusa,
    cEntregaDupla,
    cForaDeOrdem,
    cAtraso,
    cReentrega,
    cIdAusente,
    cIdIlegivel,
    cIdAtrasado,
    cVirada,
    cTotalFalhas
};

const char* const cNomesFalhas[cTotalFalhas] = {
    "disco cheio", "erro de E/S", "processo morto", "resposta perdida antes do commit",
    "resposta perdida depois do commit", "commit que chega tarde", "conexão recusada", "trava de outro programa",
    "recusa do banco", "entrega dupla", "entrega fora de ordem", "atraso entregue junto", "reentrega",
    "Id ausente", "Id ilegível", "Id atrás do banco", "virada da 9999"};

// The process dies here: thrown from the step chosen, it unwinds to the run.
struct TMorte {};

// One fueling the pumps made: litres of its own, so that its row and its
// log entry are told apart from every other.
struct TAbastecimentoSimulado {
    int vEvento = TCapturaAbastecimento::cAbasteceu;
    QList<qint64> vArgs;
    qint64 vEntrega = 0;
    int vMililitros = 0;
    bool vDaEstacao = true; // a nozzle the station knows, a valid date
};

class TSimulacao {
public:
    TSimulacao(TPostoTeste& pPosto, quint64 pSemente, bool pDetalhe)
        : vPosto(pPosto), vSemente(pSemente), vAleatorio(pSemente), vDetalhe(pDetalhe)
    {
    }

    // The faults drawn, by kind, and what was found wrong.
    std::vector<int> vContagem = std::vector<int>(cTotalFalhas, 0);
    QStringList vViolacoes;
    // Windows the design names but cannot close, counted apart.
    QStringList vJanelas;

    void PRoda()
    {
        PPreparaPosto();
        const int quantos = FSorteia(4, 30);
        PInicia();
        for (int i = 0; i < quantos; ++i) {
            PNovoAbastecimento();
            PPasso();
        }
        // The backlog and the retries still to come.
        for (int i = 0; i < 6; ++i)
            PPasso();
        PCura();
        PConfere();
    }

private:
    // --- drawing --------------------------------------------------------------------

    int FSorteia(int pMinimo, int pMaximo) { return std::uniform_int_distribution<int>(pMinimo, pMaximo)(vAleatorio); }
    bool FChance(double pProbabilidade) { return std::bernoulli_distribution(pProbabilidade)(vAleatorio); }
    void PContaDeQualquerLinha(TFalha pFalha)
    {
        const std::lock_guard trava(vTravaPassos);
        ++vContagem[pFalha];
    }
    void PConta(TFalha pFalha)
    {
        ++vContagem[pFalha];
        if (vDetalhe)
            std::printf("  falha: %s\n", cNomesFalhas[pFalha]);
    }

    // --- the station -------------------------------------------------------------------

    void PPreparaPosto()
    {
        // What the run before left on its way (a log sync waiting for the
        // event loop) ends before this run draws anything.
        QCoreApplication::processEvents();
        vPosto.PExecuta(QStringLiteral("delete from mvabast"));
        vPosto.PExecuta(QStringLiteral("update paraposto set sequenciaabast = 7"));
        for (const QString& nome : QDir(TDiretorioPrograma::FCaminho()).entryList(QDir::Files)) {
            if (!nome.endsWith(QStringLiteral(".fdb")) && nome != QStringLiteral("ZelvioECF.ini"))
                QFile::remove(TDiretorioPrograma::FArquivo(nome));
        }
        // Seeds near the wrap cross it; the others start anywhere.
        const int id = FChance(0.3) ? FSorteia(9990, 9999) : FSorteia(1, 500);
        if (id >= 9990)
            PConta(cVirada);
        PGravaId(QByteArray::number(id));
        vTaxaDisco = FChance(0.5) ? 0.0 : std::uniform_real_distribution<double>(0.005, 0.08)(vAleatorio);
        vTaxaDiscoSorteada = vTaxaDisco;
        vTaxaBanco = FChance(0.4) ? 0.0 : std::uniform_real_distribution<double>(0.01, 0.1)(vAleatorio);
        // The component's numbering has a name that a journal must read back
        // byte for byte.
        vInstancia = FChance(0.5) ? QStringLiteral("sim %1 ação").arg(vSemente) : QString();
    }

    void PGravaId(const QByteArray& pValor)
    {
        QFile arquivo(TParametros::FCaminhoArquivo());
        if (arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate))
            arquivo.write("[FCM1]\r\nNUMBOMBAS=4\r\n[ABASTECIMENTO]\r\nID=" + pValor + "\r\n");
    }

    void PNovoAbastecimento()
    {
        TAbastecimentoSimulado a;
        a.vMililitros = 2000 + ++vNumero * 7;
        const int bico = FSorteia(1, 3);
        vEncerrante[bico] += a.vMililitros;
        const int tipo = FSorteia(0, 19);
        if (tipo == 0) {
            a.vArgs = {9, 9, 9, a.vMililitros, 1000, 1000, 3, 3, 3}; // a nozzle the station does not know
            a.vDaEstacao = false;
        } else if (tipo == 1) {
            a.vEvento = TCapturaAbastecimento::cAbasteceuOff;
            a.vArgs = {1, 2, bico, a.vMililitros, vEncerrante[bico], 5799, 3, 3, 3, 93000, 311315}; // month 13
            a.vDaEstacao = false;
        } else if (tipo < 5) {
            a.vEvento = TCapturaAbastecimento::cAbasteceuOff;
            a.vArgs = {1, 2, bico, a.vMililitros, vEncerrante[bico], 5799, 3, 3, 3, 93000 + vNumero, 10126};
        } else {
            a.vArgs = {1, 2, bico, a.vMililitros, vEncerrante[bico], 5799, 3, 3, 3};
        }
        a.vEntrega = ++vUltimaEntrega;
        vFeitos.push_back(a);
        vNaoConfirmados.push_back(vFeitos.size() - 1);
    }

    // --- the program ---------------------------------------------------------------

    void PInicia()
    {
        TFalhasRepetidas::PEsquece();
        vMorto = false;
        vCaptura = std::make_unique<TCapturaAbastecimento>(nullptr, TDiarioAbastecimentos::FCaminhoPadrao());
        vBanco = std::make_unique<TBancoDados>();
        vCaptura->PDefineBanco(vBanco.get());
        vEntregues.clear();
        PComFalhas([&] { vCaptura->PReprocessaPendentes(); });
    }

    // The run dies: what is on disk and in the database stays; the rest goes.
    void PMorre()
    {
        vMorto = true;
        if (vDetalhe) {
            QFile diario(TDiarioAbastecimentos::FCaminhoPadrao());
            diario.open(QIODevice::ReadOnly);
            std::printf("  diário na morte:\n%s", diario.readAll().constData());
        }
        // A late commit still on its way lands or not, as the server decides.
        if (vTardio) {
            if (FChance(0.5))
                vPosto.Conexao().PExecuta(vTardio->first, vTardio->second);
            vTardio.reset();
        }
        vCaptura.reset();
        vBanco.reset();
        QCoreApplication::processEvents();
        vMorto = false;
        vMortes++;
        PInicia();
    }

    // Runs part of the program with the faults armed; a death there ends the run.
    template <typename F>
    bool FComFalhas(F pAcao)
    {
        vArmado = true;
        try {
            pAcao();
        } catch (const TMorte&) {
            vArmado = false;
            PMorre();
            return false;
        } catch (const EErro&) {
            // shown to the operator; the retry comes
        }
        vArmado = false;
        QCoreApplication::processEvents();
        return true;
    }
    template <typename F>
    void PComFalhas(F pAcao)
    {
        // A start may die too; it starts again until it does not.
        for (int vez = 0; vez < 20 && !FComFalhas(pAcao); ++vez) {
        }
    }

    // One turn of the forecourt: the component delivers, the journal takes,
    // the database's thread captures; now and then a hand touches the file.
    void PPasso()
    {
        PMexeNoArquivo();
        PEntrega();
        PComFalhas([&] { vCaptura->PCapturaPendentes(FChance(0.5)); });
    }

    void PMexeNoArquivo()
    {
        if (!FChance(0.04))
            return;
        switch (FSorteia(0, 2)) {
        case 0:
            PConta(cIdAusente);
            QFile::remove(TParametros::FCaminhoArquivo());
            break;
        case 1:
            PConta(cIdIlegivel);
            PGravaId("abc");
            break;
        default:
            PConta(cIdAtrasado);
            PGravaId("1");
            break;
        }
    }

    // What the component sends now: the fuelings it still keeps, as the
    // window receives them.
    void PEntrega()
    {
        std::vector<size_t> lote;
        for (const size_t i : vNaoConfirmados) {
            // Sent once per connection, unless a fault sends it again.
            if (vEntregues.contains(i)) {
                if (!FChance(0.1))
                    continue;
                PConta(cReentrega);
            }
            lote.push_back(i);
        }
        if (lote.empty())
            return;
        if (lote.size() > 1)
            PConta(cAtraso);
        if (lote.size() > 1 && FChance(0.2)) {
            PConta(cForaDeOrdem);
            std::shuffle(lote.begin(), lote.end(), vAleatorio);
        }
        if (FChance(0.1)) {
            PConta(cEntregaDupla);
            lote.push_back(lote.front());
        }
        std::vector<TCapturaAbastecimento::TNovo> novos;
        for (const size_t i : lote) {
            const TAbastecimentoSimulado& a = vFeitos[i];
            novos.push_back({a.vEvento, a.vArgs, TDiarioAbastecimentos::TEntrega{vInstancia, a.vEntrega},
                             QDateTime::currentDateTime()});
        }
        std::vector<bool> recebidos;
        // The window journals them; a journal that cannot take them leaves
        // the database's thread to store them before the component hears.
        const bool vivo = FComFalhas([&] {
            try {
                vCaptura->PRegistraRecebidos(novos, recebidos);
            } catch (const EErro&) {
                vCaptura->PRecebeLote(novos, recebidos);
            }
        });
        if (!vivo)
            return; // the component keeps what nobody answered for
        for (size_t k = 0; k < lote.size(); ++k) {
            if (vDetalhe)
                std::printf("  entrega %lld (%d ml): %s\n", static_cast<long long>(vFeitos[lote[k]].vEntrega),
                            vFeitos[lote[k]].vMililitros, k < recebidos.size() && recebidos[k] ? "recebida" : "devolvida");
            vEntregues.insert(lote[k]);
            if (k < recebidos.size() && recebidos[k])
                std::erase(vNaoConfirmados, lote[k]);
        }
    }

    // --- the seams -----------------------------------------------------------------

public:
    // Every thread's disk steps may fail; only the run's own thread may die
    // (the others' steps end up there). What fails is decided by the step
    // itself (the file, its kind, how many such steps came before), not by
    // the order in which threads reach the seam, so that a seed replays.
    void PPassoDisco(const TDisco::TPasso& pPasso)
    {
        if (vMorto) {
            if (pPasso.vTipo != TDisco::TTipo::SincronizaDiretorio && pPasso.vTipo != TDisco::TTipo::Abre)
                throw EErro(QStringLiteral("o processo morreu"));
            return;
        }
        if (!vArmado || vTaxaDisco == 0.0)
            return;
        const double sorteio = FSorteioDoPasso(pPasso);
        if (QThread::currentThread() == vLinha && sorteio >= 1.0 - vTaxaDisco / 4) {
            if (vDetalhe)
                std::printf("  morte em %s\n", qUtf8Printable(pPasso.vCaminho));
            PConta(cMorte);
            vMorto = true;
            throw TMorte{};
        }
        if (pPasso.vTipo == TDisco::TTipo::Abre || pPasso.vTipo == TDisco::TTipo::SincronizaDiretorio)
            return;
        if (sorteio < vTaxaDisco) {
            const bool cheio = sorteio < vTaxaDisco * 0.7;
            if (vDetalhe)
                std::printf("  passo %s falha\n", qUtf8Printable(pPasso.vCaminho));
            PContaDeQualquerLinha(cheio ? cDiscoCheio : cErroEs);
            TDisco::PFalha(pPasso.vCaminho, cheio ? ENOSPC : EIO);
        }
    }

    void PComando(TConexaoFirebird::TMomento pMomento, TConexaoFirebird& pConexao, const QString& pSql,
                  const TParametrosSql& pParametros)
    {
        if (vNoSimulador || &pConexao == &vPosto.Conexao())
            return;
        if (vMorto)
            throw EErroBanco(QStringLiteral("o processo morreu"), true);
        if (!vArmado)
            return;
        const bool insercao = pSql.startsWith(QStringLiteral("INSERT into mvabast"));
        const bool escrita = insercao || pSql.startsWith(QStringLiteral("update paraposto"));
        if (vDetalhe && pMomento == TConexaoFirebird::TMomento::Antes)
            std::printf("  sql %s %s\n", qUtf8Printable(pSql.left(40)),
                        insercao ? qUtf8Printable(QString::number(FMililitros(pParametros))) : "");
        if (pMomento == TConexaoFirebird::TMomento::Antes) {
            PTalvezChegueOTardio(pConexao, pSql);
            if (vTaxaBanco == 0.0 || !FChance(vTaxaBanco))
                return;
            const int tipo = FSorteia(0, insercao ? 4 : 2);
            if (tipo == 0) {
                PConta(cConexaoRecusada);
                throw EErroBanco(QStringLiteral("conexão recusada (simulada)"), true);
            }
            if (tipo == 1) {
                PConta(cRespostaPerdidaAntes);
                throw EErroBanco(QStringLiteral("conexão perdida antes do commit (simulada)"), true);
            }
            if (tipo == 2) {
                PConta(cTrava);
                throw EErroBanco(QStringLiteral("lock conflict on no wait transaction (simulada)"), false, true);
            }
            if (tipo == 3) {
                PConta(cRecusa);
                vRecusados.insert(FMililitros(pParametros));
                throw EErroBanco(QStringLiteral("validation error (simulada)"), false, false, true);
            }
            if (!vTardio) {
                PConta(cCommitTardio);
                vTardio = std::make_pair(pSql, pParametros);
                throw EErroBanco(QStringLiteral("conexão perdida; o commit chega depois (simulada)"), true);
            }
            return;
        }
        if (escrita && vTaxaBanco > 0.0 && FChance(vTaxaBanco / 2)) {
            PConta(cRespostaPerdidaDepois);
            throw EErroBanco(QStringLiteral("conexão perdida depois do commit (simulada)"), true);
        }
    }

    QThread* vLinha = QThread::currentThread();

private:
    // A number in [0, 1) for this step, from the seed and what the step is:
    // its file, kind, place and size (never the bytes: the log's carry the
    // clock), and how many such steps came before.
    double FSorteioDoPasso(const TDisco::TPasso& pPasso)
    {
        const std::lock_guard trava(vTravaPassos);
        const QString chave = QStringLiteral("%1/%2/%3/%4")
                                  .arg(QFileInfo(pPasso.vCaminho).fileName())
                                  .arg(static_cast<int>(pPasso.vTipo))
                                  .arg(pPasso.vPosicao)
                                  .arg(pPasso.vDados ? pPasso.vDados->size() : pPasso.vTamanho);
        const quint64 vez = vPassos[chave]++;
        std::seed_seq semente{static_cast<quint32>(vSemente), static_cast<quint32>(vSemente >> 32),
                              static_cast<quint32>(qHash(chave)), static_cast<quint32>(vez)};
        std::mt19937 gerador(semente);
        return std::uniform_real_distribution<double>(0.0, 1.0)(gerador);
    }

    // A commit on its way lands at some later statement, and at the latest
    // before the server lets the attachment it came on go.
    void PTalvezChegueOTardio(TConexaoFirebird& pConexao, const QString& pSql)
    {
        if (!vTardio || (!pSql.contains(QStringLiteral("mon$attachments")) && !FChance(0.3)))
            return;
        const auto tardio = *std::exchange(vTardio, std::nullopt);
        vNoSimulador = true;
        try {
            pConexao.PExecuta(tardio.first, tardio.second);
        } catch (const EErro&) {
        }
        vNoSimulador = false;
    }

    static int FMililitros(const TParametrosSql& pParametros)
    {
        for (const TParametroSql& p : pParametros) {
            if (p.vNome == QStringLiteral("PLitragem"))
                return qRound(p.vValor.toDouble() * 1000);
        }
        return 0;
    }

    // --- the end ---------------------------------------------------------------------

    // The faults go; the program starts again and the component delivers what
    // it still keeps until nothing is left.
    void PCura()
    {
        vTaxaDisco = 0;
        vTaxaBanco = 0;
        if (vTardio) {
            vPosto.Conexao().PExecuta(vTardio->first, vTardio->second);
            vTardio.reset();
        }
        PMorre();
        for (int i = 0; i < 10 && (!vNaoConfirmados.empty() || vCaptura->FTemPendentes()); ++i) {
            vEntregues.clear();
            PEntrega();
            PComFalhas([&] { vCaptura->PCapturaPendentes(true); });
        }
        vCaptura.reset();
        vBanco.reset();
        QCoreApplication::processEvents();
    }

    void PViolacao(const QString& pTexto)
    {
        vViolacoes.append(pTexto);
    }

    void PConfere()
    {
        const QString log = QString::fromLatin1(vPosto.FLog());
        if (vDetalhe) {
            std::printf("linhas (litragem|sequencia|id):\n%s\nlog:\n%s\n",
                        qUtf8Printable(vPosto.FLinhas(QStringLiteral("select litragem, sequencia, id from mvabast"))),
                        qUtf8Printable(QString(log).replace(QLatin1Char('\r'), QString())));
        }
        std::map<int, int> linhas;
        const TResultadoSql r = vPosto.FConsulta(QStringLiteral("select litragem, sequencia, id from mvabast"));
        std::set<std::pair<int, int>> pares;
        int maiorId = 0;
        const int sequencia =
            vPosto.FConsulta(QStringLiteral("select max(sequenciaabast) s from paraposto")).FInteiro(0, QStringLiteral("s"));
        for (int i = 0; i < r.Linhas(); ++i) {
            const int ml = qRound(r.FTexto(i, QStringLiteral("litragem")).toDouble() * 1000);
            const int s = r.FInteiro(i, QStringLiteral("sequencia"));
            const int id = r.FInteiro(i, QStringLiteral("id"));
            ++linhas[ml];
            if (!pares.insert({s, id}).second)
                PViolacao(QStringLiteral("dois abastecimentos com o par (%1, %2)").arg(s).arg(id));
            if (s == sequencia)
                maiorId = std::max(maiorId, id);
        }
        for (const TAbastecimentoSimulado& a : vFeitos) {
            const int n = linhas[a.vMililitros];
            const int entradas = log.count(QStringLiteral("Litragem: %1\r")
                                               .arg(TGenerico::FFormataNumero(a.vMililitros / 1000.0, 3)));
            if (!a.vDaEstacao) {
                if (n != 0)
                    PViolacao(QStringLiteral("abastecimento que a estação não tem gravado (%1 ml)").arg(a.vMililitros));
                continue;
            }
            if (n > 1)
                PViolacao(QStringLiteral("abastecimento de %1 ml gravado %2 vezes").arg(a.vMililitros).arg(n));
            if (n == 0 && !vRecusados.contains(a.vMililitros))
                PViolacao(QStringLiteral("abastecimento de %1 ml perdido").arg(a.vMililitros));
            if (entradas > 1)
                PViolacao(QStringLiteral("abastecimento de %1 ml com %2 entradas no log").arg(a.vMililitros).arg(entradas));
            if (n == 1 && entradas == 0) {
                if (vTaxaDiscoSorteada > 0.0)
                    vJanelas.append(QStringLiteral("entrada no log perdida com o disco (%1 ml)").arg(a.vMililitros));
                else
                    PViolacao(QStringLiteral("abastecimento de %1 ml sem entrada no log").arg(a.vMililitros));
            }
        }
        int id = 0;
        try {
            id = TParametros().Id();
        } catch (const EErro& erro) {
            PViolacao(QStringLiteral("Id ilegível depois da cura: ") + erro.Mensagem());
        }
        if (id <= maiorId)
            PViolacao(QStringLiteral("o arquivo de Id (%1) está atrás do banco (%2 na sequência %3)")
                          .arg(id)
                          .arg(maiorId)
                          .arg(sequencia));
    }

    TPostoTeste& vPosto;
    quint64 vSemente;
    std::mt19937_64 vAleatorio;
    bool vDetalhe;
    double vTaxaDisco = 0;
    double vTaxaDiscoSorteada = 0;
    double vTaxaBanco = 0;
    QString vInstancia;
    int vNumero = 0;
    std::map<int, qint64> vEncerrante{{1, 100000}, {2, 200000}, {3, 300000}};
    qint64 vUltimaEntrega = 0;
    std::vector<TAbastecimentoSimulado> vFeitos;
    std::vector<size_t> vNaoConfirmados;
    std::set<size_t> vEntregues;
    std::set<int> vRecusados;
    std::unique_ptr<TCapturaAbastecimento> vCaptura;
    std::unique_ptr<TBancoDados> vBanco;
    std::mutex vTravaPassos;
    std::map<QString, quint64> vPassos;
    std::atomic<bool> vArmado{false};
    std::atomic<bool> vMorto{false};
    bool vNoSimulador = false;
    int vMortes = 0;
    std::optional<std::pair<QString, TParametrosSql>> vTardio;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication aplicacao(argc, argv);
    const QStringList args = aplicacao.arguments();
    const auto FValor = [&](const QString& pNome, qint64 pPadrao) {
        const qsizetype i = args.indexOf(pNome);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toLongLong() : pPadrao;
    };
    const quint64 inicio = static_cast<quint64>(FValor(QStringLiteral("--inicio"), 1));
    const qint64 sementes = FValor(QStringLiteral("--sementes"), 100);
    const qint64 segundos = FValor(QStringLiteral("--segundos"), 0);
    const bool detalhe = args.contains(QStringLiteral("--detalhe"));
    const bool porSemente = args.contains(QStringLiteral("--por-semente"));
    TConfiguracaoRegional::PDefine(QLatin1Char(','), QLatin1Char('/'), QLatin1Char(':'));

    TPostoTeste posto;
    posto.PExecuta(QStringLiteral("insert into paraposto (sequenciaabast) values (7)"));
    posto.PCadastraTanque(QStringLiteral("01-02"), QStringLiteral("000002"));
    for (int bico = 1; bico <= 3; ++bico)
        posto.PCadastraBico(QStringLiteral("0102%1").arg(bico, 2, 10, QLatin1Char('0')), QStringLiteral("05-0%1").arg(bico),
                            QStringLiteral("01-02"));

    TSimulacao* atual = nullptr;
    TDisco::PDefineObservador([&](const TDisco::TPasso& pPasso) {
        if (atual)
            atual->PPassoDisco(pPasso);
    });
    TConexaoFirebird::PDefineSimulador([&](TConexaoFirebird::TMomento pMomento, TConexaoFirebird& pConexao,
                                           const QString& pSql, const TParametrosSql& pParametros) {
        if (atual)
            atual->PComando(pMomento, pConexao, pSql, pParametros);
    });

    QElapsedTimer relogio;
    relogio.start();
    std::vector<qint64> total(cTotalFalhas, 0);
    qint64 rodadas = 0, violadas = 0, janelas = 0;
    for (quint64 semente = inicio; semente < inicio + static_cast<quint64>(sementes); ++semente) {
        if (segundos > 0 && relogio.elapsed() > segundos * 1000)
            break;
        if (detalhe)
            std::printf("semente %llu\n", static_cast<unsigned long long>(semente));
        TSimulacao simulacao(posto, semente, detalhe);
        atual = &simulacao;
        simulacao.PRoda();
        atual = nullptr;
        ++rodadas;
        for (int f = 0; f < cTotalFalhas; ++f)
            total[f] += simulacao.vContagem[f];
        janelas += simulacao.vJanelas.size();
        if (porSemente) {
            std::printf("%llu:", static_cast<unsigned long long>(semente));
            for (int f = 0; f < cTotalFalhas; ++f)
                std::printf(" %d", simulacao.vContagem[f]);
            std::printf("\n");
        }
        if (!simulacao.vViolacoes.isEmpty()) {
            ++violadas;
            std::printf("VIOLAÇÃO na semente %llu:\n", static_cast<unsigned long long>(semente));
            for (const QString& v : simulacao.vViolacoes)
                std::printf("  %s\n", qUtf8Printable(v));
            std::printf("  repetir: %s --inicio %llu --sementes 1 --detalhe\n", argv[0],
                        static_cast<unsigned long long>(semente));
        }
        std::fflush(stdout);
    }
    TDisco::PDefineObservador({});
    TConexaoFirebird::PDefineSimulador({});
    std::printf("\nsementes: %lld (de %llu a %llu), em %.1f s\n", static_cast<long long>(rodadas),
                static_cast<unsigned long long>(inicio), static_cast<unsigned long long>(inicio + rodadas - 1),
                relogio.elapsed() / 1000.0);
    std::printf("falhas sorteadas, por tipo:\n");
    for (int f = 0; f < cTotalFalhas; ++f)
        std::printf("  %-36s %lld\n", cNomesFalhas[f], static_cast<long long>(total[f]));
    std::printf("janelas conhecidas (contadas à parte): %lld\n", static_cast<long long>(janelas));
    std::printf("sementes com violação: %lld\n", static_cast<long long>(violadas));
    return violadas == 0 ? 0 : 1;
}
