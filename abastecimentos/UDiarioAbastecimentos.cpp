#include "UDiarioAbastecimentos.h"

#include "UDiretorioPrograma.h"
#include "UDisco.h"
#include "UEstadoConector.h"
#include "UErro.h"
#include "UGravacaoAtomica.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

[[noreturn]] void PFalha(const QString& pCaminho, int pErrno)
{
    throw EErro(QStringLiteral("Não foi possível gravar o diário de abastecimentos %1.\rMotivo: %2")
                    .arg(pCaminho, QString::fromLocal8Bit(std::strerror(pErrno))));
}

QList<QByteArray> FCampos(const QByteArray& pLinha)
{
    return pLinha.trimmed().split(' ');
}

// A numbering's name as one word of a line that reads back byte for byte:
// "=" and the name with blanks, line ends and "%" escaped.
QByteArray FNomeInstancia(const QString& pInstancia)
{
    return '=' + pInstancia.toUtf8().toPercentEncoding(QByteArray(), QByteArray(" =-"));
}

// Journals of earlier versions wrote blanks as "_" and nothing as "-"; what
// they meant can no longer be told, so such a name reads as it was written,
// and as nothing for "-".
QString FLeNomeInstancia(const QByteArray& pCampo)
{
    if (pCampo.startsWith('='))
        return QString::fromUtf8(QByteArray::fromPercentEncoding(pCampo.mid(1)));
    return pCampo == "-" ? QString() : QString::fromUtf8(pCampo);
}

// A whole number in decimal, within its range; nothing otherwise.
std::optional<qint64> FNumero(const QByteArray& pCampo, qint64 pMinimo, qint64 pMaximo)
{
    bool ok = false;
    const qint64 n = pCampo.toLongLong(&ok);
    if (!ok || n < pMinimo || n > pMaximo)
        return std::nullopt;
    return n;
}

// How many raw arguments each fueling event carries.
qsizetype FArgumentos(qint64 pEvento)
{
    switch (pEvento) {
    case 5:
        return 9;
    case 8:
        return 11;
    case 11:
        return 13;
    default:
        return -1;
    }
}

constexpr qint64 cMaiorInteiro = std::numeric_limits<int>::max();

QByteArray FLinhaEvento(const TDiarioAbastecimentos::TEntrada& e)
{
    QByteArray linha = QByteArray(e.vEntrega ? "D " : "A ") + QByteArray::number(e.vNumero) + ' ' +
                       QByteArray::number(e.vMomento.toMSecsSinceEpoch()) + ' ' + QByteArray::number(e.vEvento);
    if (e.vEntrega)
        linha += ' ' + FNomeInstancia(e.vEntrega->vInstancia) + ' ' + QByteArray::number(e.vEntrega->vNumero);
    for (const qint64 a : e.vArgs)
        linha += ' ' + QByteArray::number(a);
    return linha;
}

QByteArray FLinhaTentativa(qint64 pNumero, int pId, int pSequencia)
{
    return "T " + QByteArray::number(pNumero) + ' ' + QByteArray::number(pId) + ' ' + QByteArray::number(pSequencia);
}

QByteArray FLinhaAnexoPerdido(qint64 pNumero, qint64 pAnexo)
{
    return "P " + QByteArray::number(pNumero) + ' ' + QByteArray::number(pAnexo);
}

QByteArray FLinhaNumeracao(const QPair<int, int>& pNumeracao)
{
    return "N " + QByteArray::number(pNumeracao.first) + ' ' + QByteArray::number(pNumeracao.second);
}

} // namespace

QString TDiarioAbastecimentos::FCaminhoPadrao()
{
    return TDiretorioPrograma::FArquivo(QStringLiteral("ConcentradorTarnex.jrn"));
}

TDiarioAbastecimentos::TDiarioAbastecimentos(QString pCaminho) : TDiarioAbastecimentos(std::move(pCaminho), true)
{
    PInformaPendentes();
}

TDiarioAbastecimentos::TDiarioAbastecimentos(QString pCaminho, bool pRepara)
    : vCaminho(std::move(pCaminho)), vContexto(std::make_unique<QObject>())
{
    PLe(pRepara);
}

std::vector<TDiarioAbastecimentos::TEntrada> TDiarioAbastecimentos::FPendentesSemAlterar(const QString& pCaminho)
{
    return TDiarioAbastecimentos(pCaminho, false).FPendentes();
}

// For whoever asks the running connector how it is.
void TDiarioAbastecimentos::PInformaPendentes() const
{
    TEstadoConector::PAbastecimentosPendentes(static_cast<int>(vAbertas.size()),
                                              vAbertas.empty() ? QDateTime() : vAbertas.begin()->second.vMomento);
}

TDiarioAbastecimentos::~TDiarioAbastecimentos()
{
    PConcluiEsvaziamento();
}

void TDiarioAbastecimentos::PLe(bool pRepara)
{
    QFile arquivo(vCaminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return;
    const QByteArray conteudo = arquivo.readAll();
    arquivo.close();
    const qsizetype fim = conteudo.lastIndexOf('\n') + 1;
    QList<QByteArray> rejeitadas;
    for (const QByteArray& linha : QByteArrayView(conteudo).first(fim).toByteArray().split('\n')) {
        if (!FAplica(linha))
            rejeitadas.append(linha);
    }
    vTamanho = fim;
    if (pRepara && fim < conteudo.size()) {
        PCortaLinhaRasgada(fim);
        vReparo = QStringLiteral("Diário de abastecimentos reparado: uma linha incompleta no fim do arquivo "
                                 "(%1 bytes), deixada por uma interrupção durante a gravação, foi descartada.")
                      .arg(conteudo.size() - fim);
    }
    if (!rejeitadas.isEmpty())
        PRejeita(conteudo, rejeitadas, pRepara);
}

// A line that holds what no fueling holds (a disk error, a restore, a hand
// left it) is not captured: read as it stands, a number 0 or negative would
// never end, and be stored again at every retry. The journal as it was is
// kept beside it for whoever looks into it, and the journal is written anew
// without such lines, so that the next start does not meet them again.
void TDiarioAbastecimentos::PRejeita(const QByteArray& pConteudo, const QList<QByteArray>& pRejeitadas, bool pRepara)
{
    if (!pRepara)
        return;
    QString texto = QStringLiteral("Diário de abastecimentos: %1 linha(s) inválida(s) deixada(s) de lado, "
                                   "sem captura; o diário como estava foi copiado para %2.")
                        .arg(pRejeitadas.size())
                        .arg(FCaminhoRejeitado(vCaminho));
    for (const QByteArray& linha : pRejeitadas)
        texto += QStringLiteral("\rLinha: ") + QString::fromUtf8(linha.trimmed().left(200));
    try {
        TGravacaoAtomica::PGrava(FCaminhoRejeitado(vCaminho), pConteudo);
        TGravacaoAtomica::PGrava(vCaminho, FConteudoCompacto());
        vTamanho = FConteudoCompacto().size();
    } catch (const EErro& erro) {
        texto += QStringLiteral("\rMotivo: ") + erro.Mensagem();
    }
    vReparo = vReparo.isEmpty() ? texto : vReparo + QLatin1Char('\r') + texto;
}

// A crash in the middle of an append leaves a line without its end; the
// next line appended would run into it and read back as one damaged entry.
void TDiarioAbastecimentos::PCortaLinhaRasgada(qint64 pTamanhoValido)
{
    try {
        const TDescritorArquivo fd = TDisco::FAbre(vCaminho, O_WRONLY);
        TDisco::PTrunca(fd.get(), pTamanhoValido, vCaminho);
        TDisco::PSincroniza(fd.get(), vCaminho);
    } catch (const EErro&) {
        // the next append fails and says why
    }
}

bool TDiarioAbastecimentos::FAplica(const QByteArray& pLinha)
{
    const QList<QByteArray> c = FCampos(pLinha);
    if (c.size() == 1 && c.at(0).isEmpty())
        return true; // the end of the file, or an empty line
    if (c.size() < 2)
        return false;
    const QByteArray& tipo = c.at(0);
    if (tipo == "V") {
        const std::optional<qint64> entrega = c.size() == 3 ? FNumero(c.at(2), 0, cMaiorNumero) : std::nullopt;
        if (entrega)
            vConcluidas[FLeNomeInstancia(c.at(1))].insert(*entrega);
        return entrega.has_value();
    }
    if (tipo == "N") {
        const std::optional<qint64> id = c.size() == 3 ? FNumero(c.at(1), 1, cMaiorInteiro) : std::nullopt;
        const std::optional<qint64> sequencia = c.size() == 3 ? FNumero(c.at(2), 0, cMaiorInteiro) : std::nullopt;
        if (!id || !sequencia)
            return false;
        vNumeracao = QPair<int, int>(static_cast<int>(*id), static_cast<int>(*sequencia));
        return true;
    }
    const std::optional<qint64> numero = FNumero(c.at(1), 1, cMaiorNumero);
    if (!numero)
        return false;
    if (tipo == "A" || tipo == "D") {
        const qsizetype primeiro = tipo == "D" ? 6 : 4;
        const std::optional<qint64> momento =
            c.size() > 2 ? FNumero(c.at(2), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max())
                         : std::nullopt;
        const std::optional<qint64> evento = c.size() > 3 ? FNumero(c.at(3), 5, 11) : std::nullopt;
        if (!momento || !evento || c.size() != primeiro + FArgumentos(*evento))
            return false;
        TEntrada entrada{*numero, QDateTime::fromMSecsSinceEpoch(*momento), static_cast<int>(*evento), {}, {}, {}};
        if (tipo == "D") {
            const std::optional<qint64> entrega = FNumero(c.at(5), 0, cMaiorNumero);
            if (!entrega)
                return false;
            entrada.vEntrega = TEntrega{FLeNomeInstancia(c.at(4)), *entrega};
        }
        for (qsizetype i = primeiro; i < c.size(); ++i) {
            const std::optional<qint64> argumento =
                FNumero(c.at(i), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
            if (!argumento)
                return false;
            entrada.vArgs.append(*argumento);
        }
        entrada.vFase = TFaseAbastecimento::Guardado;
        vUltimo = std::max(vUltimo, *numero);
        vAbertas[*numero] = entrada;
        return true;
    }
    vUltimo = std::max(vUltimo, *numero);
    const auto aberta = vAbertas.find(*numero);
    if (tipo == "T") {
        const std::optional<qint64> id = c.size() == 4 ? FNumero(c.at(2), 1, cMaiorInteiro) : std::nullopt;
        const std::optional<qint64> sequencia = c.size() == 4 ? FNumero(c.at(3), 0, cMaiorInteiro) : std::nullopt;
        if (!id || !sequencia)
            return false;
        if (aberta != vAbertas.end()) {
            // Read back, a forecast too may have stored its row.
            aberta->second.vTentativa = QPair<int, int>(static_cast<int>(*id), static_cast<int>(*sequencia));
            aberta->second.vAnexoPerdido.reset();
            aberta->second.vFase = TFaseAbastecimento::Numerado;
        }
        return true;
    }
    if (tipo == "P") {
        const std::optional<qint64> anexo = c.size() == 3 ? FNumero(c.at(2), 0, std::numeric_limits<qint64>::max())
                                                          : std::nullopt;
        if (!anexo)
            return false;
        if (aberta != vAbertas.end() && aberta->second.vTentativa) {
            aberta->second.vAnexoPerdido = *anexo;
            aberta->second.vFase = TFaseAbastecimento::Incerto;
        }
        return true;
    }
    if (tipo == "R") {
        if (aberta != vAbertas.end()) {
            aberta->second.vTentativa.reset();
            aberta->second.vAnexoPerdido.reset();
            aberta->second.vFase = TFaseAbastecimento::Guardado;
        }
        return c.size() == 2;
    }
    if (tipo == "F") {
        PEncerra(*numero);
        return c.size() == 2;
    }
    return false;
}

void TDiarioAbastecimentos::PAcrescenta(const QByteArray& pLinha, bool pSincroniza)
{
    // An end left for the emptying goes ahead of what comes after it.
    const QByteArray linha =
        (vFimPendente ? "F " + QByteArray::number(*vFimPendente) + '\n' : QByteArray()) + pLinha + '\n';
    const bool novo = !QFileInfo::exists(vCaminho);
    const TDescritorArquivo fd = TDisco::FAbre(vCaminho, O_WRONLY | O_CREAT, 0600);
    struct stat antes {};
    if (::fstat(fd.get(), &antes) != 0)
        PFalha(vCaminho, errno);
    // One write of a short line at the end: a crash leaves the line whole or
    // a torn last line, which is cut away on the next start.
    try {
        TDisco::PGrava(fd.get(), linha, antes.st_size, vCaminho);
    } catch (const EErro&) {
        // A line cut short by a full disk would run into the next one
        // appended: it is taken back.
        try {
            TDisco::PTrunca(fd.get(), antes.st_size, vCaminho);
        } catch (const EErro&) {
        }
        throw;
    }
    if (pSincroniza)
        TDisco::PSincroniza(fd.get(), vCaminho);
    // A new file's name reaches the disk with its directory, not with its
    // data: a power cut would take the whole journal, the line just synced
    // with it, while the insert it announces may be committed.
    if (novo)
        TDisco::PSincronizaDiretorio(vCaminho);
    vTamanho = antes.st_size + linha.size();
    vFimPendente.reset();
}

qint64 TDiarioAbastecimentos::FRegistra(int pEvento, const QList<qint64>& pArgs, const QDateTime& pMomento,
                                         const std::optional<TEntrega>& pEntrega)
{
    const std::lock_guard trava(vTrava);
    return FAcrescentaEntradas({{0, pMomento, pEvento, pArgs, {}, pEntrega}}).front().vNumero;
}

qint64 TDiarioAbastecimentos::FRegistraComTentativa(int pEvento, const QList<qint64>& pArgs, const QDateTime& pMomento,
                                                    const std::optional<TEntrega>& pEntrega, int pId, int pSequencia)
{
    const std::lock_guard trava(vTrava);
    return FAcrescentaEntradas({{0, pMomento, pEvento, pArgs, QPair<int, int>(pId, pSequencia), pEntrega}})
        .front()
        .vNumero;
}

std::vector<TDiarioAbastecimentos::TEntrada> TDiarioAbastecimentos::FRegistraLote(std::vector<TEntrada> pEntradas)
{
    const std::lock_guard trava(vTrava);
    for (TEntrada& entrada : pEntradas) {
        entrada.vTentativaPrevista = entrada.vTentativa.has_value();
        entrada.vFase = TFaseAbastecimento::Recebido;
    }
    return FAcrescentaEntradas(std::move(pEntradas));
}

// Numbers the events and appends each with its attempt, if any, in one
// synced write. A crash in the middle leaves whole lines and at most one
// torn one: an event without its "T" had not started its insert.
std::vector<TDiarioAbastecimentos::TEntrada> TDiarioAbastecimentos::FAcrescentaEntradas(std::vector<TEntrada> pEntradas)
{
    if (pEntradas.empty())
        return pEntradas;
    QByteArray linhas;
    qint64 numero = vUltimo;
    for (TEntrada& entrada : pEntradas) {
        entrada.vNumero = ++numero;
        if (!linhas.isEmpty())
            linhas += '\n';
        linhas += FLinhaEvento(entrada);
        if (entrada.vTentativa)
            linhas += '\n' + FLinhaTentativa(entrada.vNumero, entrada.vTentativa->first, entrada.vTentativa->second);
    }
    PAcrescenta(linhas, true);
    vUltimo = numero;
    for (TEntrada& entrada : pEntradas) {
        // An attempt journaled with its event is about to be made; a
        // forecast is not one yet.
        entrada.vFase = entrada.vTentativa && !entrada.vTentativaPrevista ? TFaseAbastecimento::Numerado
                                                                         : TFaseAbastecimento::Guardado;
        vAbertas[entrada.vNumero] = entrada;
    }
    PInformaPendentes();
    return pEntradas;
}

void TDiarioAbastecimentos::PUsaTentativaPrevista(qint64 pNumero)
{
    const std::lock_guard trava(vTrava);
    const auto aberta = vAbertas.find(pNumero);
    if (aberta != vAbertas.end()) {
        aberta->second.vTentativaPrevista = false;
        aberta->second.vFase = TFaseAbastecimento::Numerado;
    }
}

void TDiarioAbastecimentos::PPreveTentativas(const std::vector<std::pair<qint64, QPair<int, int>>>& pTentativas)
{
    const std::lock_guard trava(vTrava);
    if (pTentativas.empty())
        return;
    QByteArray linhas;
    for (const auto& [numero, tentativa] : pTentativas) {
        if (!linhas.isEmpty())
            linhas += '\n';
        linhas += FLinhaTentativa(numero, tentativa.first, tentativa.second);
    }
    PAcrescenta(linhas, true);
    for (const auto& [numero, tentativa] : pTentativas) {
        if (const auto aberta = vAbertas.find(numero); aberta != vAbertas.end()) {
            aberta->second.vTentativa = tentativa;
            aberta->second.vTentativaPrevista = true;
        }
    }
}

void TDiarioAbastecimentos::PTentativa(qint64 pNumero, int pId, int pSequencia)
{
    const std::lock_guard trava(vTrava);
    // On disk before the insert: after a crash, the retry must know that a
    // row may already be there.
    PAcrescenta(FLinhaTentativa(pNumero, pId, pSequencia), true);
    if (vAbertas.contains(pNumero)) {
        vAbertas[pNumero].vTentativa = QPair<int, int>(pId, pSequencia);
        vAbertas[pNumero].vTentativaPrevista = false;
        vAbertas[pNumero].vAnexoPerdido.reset();
        vAbertas[pNumero].vFase = TFaseAbastecimento::Numerado;
    }
}

void TDiarioAbastecimentos::PAnexoPerdido(qint64 pNumero, qint64 pAnexo)
{
    const std::lock_guard trava(vTrava);
    // A start that follows must not look for the row before that
    // attachment is gone: this run's memory of it dies with the program.
    PAcrescenta(FLinhaAnexoPerdido(pNumero, pAnexo), true);
    if (const auto aberta = vAbertas.find(pNumero); aberta != vAbertas.end()) {
        aberta->second.vAnexoPerdido = pAnexo;
        aberta->second.vFase = TFaseAbastecimento::Incerto;
    }
}

void TDiarioAbastecimentos::PGuardaNumeracao(const std::optional<QPair<int, int>>& pNumeracao)
{
    const std::lock_guard trava(vTrava);
    if (pNumeracao == vNumeracao)
        return;
    if (pNumeracao)
        PAcrescenta(FLinhaNumeracao(*pNumeracao), true);
    vNumeracao = pNumeracao;
    // Once the file has it, the line is left for the next compaction.
    if (!pNumeracao)
        PCompacta();
}

void TDiarioAbastecimentos::PConclui(qint64 pNumero, bool pSincroniza)
{
    const std::lock_guard trava(vTrava);
    // The last thing the journal held, with no delivery to remember: the
    // journal emptied says as much as its end would, and is not synced
    // either.
    const auto aberta = vAbertas.find(pNumero);
    if (!pSincroniza && vAbertas.size() == 1 && aberta != vAbertas.end() && !aberta->second.vEntrega &&
        vConcluidas.empty() && !vNumeracao && !vFimPendente) {
        vAbertas.clear();
        PInformaPendentes();
        vFimPendente = pNumero;
        PAgendaEsvaziamento();
        return;
    }
    // Mostly not synced: if it is lost, the retry finds the row and stores
    // nothing.
    PAcrescenta("F " + QByteArray::number(pNumero), pSincroniza);
    PEncerra(pNumero);
    PInformaPendentes();
    PCompacta();
}

void TDiarioAbastecimentos::PConclui(const std::vector<qint64>& pNumeros)
{
    const std::lock_guard trava(vTrava);
    if (pNumeros.empty())
        return;
    QByteArray linhas;
    for (const qint64 numero : pNumeros)
        linhas += "F " + QByteArray::number(numero) + '\n';
    linhas.chop(1);
    PAcrescenta(linhas, false);
    for (const qint64 numero : pNumeros)
        PEncerra(numero);
    PInformaPendentes();
    PCompacta();
}

// An ended capture leaves the open ones; its delivery is remembered.
void TDiarioAbastecimentos::PEncerra(qint64 pNumero)
{
    const auto aberta = vAbertas.find(pNumero);
    if (aberta == vAbertas.end())
        return;
    if (aberta->second.vEntrega)
        vConcluidas[aberta->second.vEntrega->vInstancia].insert(aberta->second.vEntrega->vNumero);
    vAbertas.erase(aberta);
}

bool TDiarioAbastecimentos::FConhece(const TEntrega& pEntrega) const
{
    const std::lock_guard trava(vTrava);
    const auto concluidas = vConcluidas.find(pEntrega.vInstancia);
    if (concluidas != vConcluidas.end() && concluidas->second.contains(pEntrega.vNumero))
        return true;
    for (const auto& [numero, entrada] : vAbertas) {
        if (entrada.vEntrega && entrada.vEntrega->vInstancia == pEntrega.vInstancia &&
            entrada.vEntrega->vNumero == pEntrega.vNumero)
            return true;
    }
    return false;
}

void TDiarioAbastecimentos::PAtualizaBase(const QString& pInstancia, qint64 pBase)
{
    const std::lock_guard trava(vTrava);
    const auto anterior = vBases.find(pInstancia);
    if (anterior != vBases.end() && anterior->second >= pBase && vBases.size() == 1)
        return;
    vBases = {{pInstancia, pBase}};
    // A numbering of another name is a component that lost its memory: it
    // will never deliver the old numbers again.
    for (auto c = vConcluidas.begin(); c != vConcluidas.end();)
        c = c->first == pInstancia ? std::next(c) : vConcluidas.erase(c);
    PEsquece(pInstancia, pBase);
    PCompacta();
}

void TDiarioAbastecimentos::PEsquece(const QString& pInstancia, qint64 pAbaixoDe)
{
    const auto concluidas = vConcluidas.find(pInstancia);
    if (concluidas == vConcluidas.end())
        return;
    std::set<qint64>& numeros = concluidas->second;
    numeros.erase(numeros.begin(), numeros.lower_bound(pAbaixoDe));
    if (numeros.empty())
        vConcluidas.erase(concluidas);
}

bool TDiarioAbastecimentos::FEsvazia()
{
    if (vTamanho == 0)
        return true;
    try {
        const TDescritorArquivo fd = TDisco::FAbre(vCaminho, O_WRONLY);
        TDisco::PTrunca(fd.get(), 0, vCaminho);
        vTamanho = 0;
        vFimPendente.reset();
        return true;
    } catch (const EErro&) {
        return false;
    }
}

// The end of the last capture is not written: the journal is emptied when
// the program is next idle, off the capture's way, or the end goes ahead of
// the next line appended. Lost to a crash, either leaves the capture to be
// taken up again, which finds its row, as a lost end would.
void TDiarioAbastecimentos::PAgendaEsvaziamento()
{
    if (vEsvaziamentoAgendado || !QCoreApplication::instance())
        return;
    vEsvaziamentoAgendado = QMetaObject::invokeMethod(
        vContexto.get(),
        [this] {
            const std::lock_guard trava(vTrava);
            vEsvaziamentoAgendado = false;
            PConcluiEsvaziamento();
        },
        Qt::QueuedConnection);
}

void TDiarioAbastecimentos::PConcluiEsvaziamento()
{
    if (!vFimPendente)
        return;
    if (vAbertas.empty() && vConcluidas.empty() && !vNumeracao && FEsvazia())
        return;
    const qint64 numero = *std::exchange(vFimPendente, std::nullopt);
    try {
        PAcrescenta("F " + QByteArray::number(numero), false);
    } catch (const EErro&) {
        vFimPendente = numero; // it goes ahead of the next line, or the next start takes the capture up again
    }
}

void TDiarioAbastecimentos::PCompacta()
{
    if (vAbertas.empty() && vConcluidas.empty() && !vNumeracao) {
        // Once every capture has ended and the component has forgotten
        // every delivery, the journal holds nothing worth keeping; when it
        // cannot be emptied, the longer journal says the same.
        FEsvazia();
        return;
    }
    if (vTamanho <= cTamanhoCompactacao)
        return;
    // What it still remembers, written anew in one piece: a crash keeps
    // either the old journal or the new one.
    const QByteArray conteudo = FConteudoCompacto();
    try {
        TGravacaoAtomica::PGrava(vCaminho, conteudo);
        vTamanho = conteudo.size();
        vFimPendente.reset(); // what was left open is no longer in the file
    } catch (const EErro&) {
        // The longer journal says the same; the next append says what fails.
    }
}

QByteArray TDiarioAbastecimentos::FConteudoCompacto() const
{
    QByteArray conteudo;
    if (vNumeracao)
        conteudo += FLinhaNumeracao(*vNumeracao) + '\n';
    for (const auto& [instancia, numeros] : vConcluidas) {
        for (const qint64 n : numeros)
            conteudo += "V " + FNomeInstancia(instancia) + ' ' + QByteArray::number(n) + '\n';
    }
    for (const auto& [numero, entrada] : vAbertas) {
        conteudo += FLinhaEvento(entrada) + '\n';
        if (entrada.vTentativa)
            conteudo += FLinhaTentativa(numero, entrada.vTentativa->first, entrada.vTentativa->second) + '\n';
        if (entrada.vAnexoPerdido)
            conteudo += FLinhaAnexoPerdido(numero, *entrada.vAnexoPerdido) + '\n';
    }
    return conteudo;
}

std::vector<TDiarioAbastecimentos::TEntrada> TDiarioAbastecimentos::FPendentes() const
{
    const std::lock_guard trava(vTrava);
    std::vector<TEntrada> pendentes;
    pendentes.reserve(vAbertas.size());
    for (const auto& [numero, entrada] : vAbertas)
        pendentes.push_back(entrada);
    return pendentes;
}
