// A request to end (a service stop, Ctrl+C, the end of the session) while
// start-up waits for the operator: the real program, its error box shown
// because concentrator 1 cannot be opened.
#include "ApoioConector.h"
#include "ApoioTestes.h"
#include "UEstacao.h"
#include "UGenerico.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

struct TCasoFim {
    const char* vNome;
    int vSinal;
    // The station's database answers; when it does not, a letter the last
    // run could not write waits for it.
    bool vBancoLigado;
};

std::ostream& operator<<(std::ostream& pSaida, const TCasoFim& pCaso)
{
    return pSaida << pCaso.vNome;
}

const QByteArray cLetraGuardada = QByteArrayLiteral("bico 010201 P\n");

class Encerramento : public ::testing::TestWithParam<TCasoFim> {
protected:
    void SetUp() override
    {
        if (GetParam().vBancoLigado) {
            const QString banco = vDir.FCaminho(QStringLiteral("posto.fdb"));
            TEstacao::PCriaBanco(banco, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), false);
            TEstacao::PGravaConfiguracao(vDir.FCaminho(QString()), banco, QStringLiteral("SYSDBA"),
                                         QStringLiteral("masterkey"), false);
        } else {
            vDir.PGrava(QStringLiteral("ZelvioECF.ini"), "[CONEXAO]\r\nCAMINHO=/nao/existe/posto.fdb\r\n");
            vDir.PGrava(QStringLiteral("ConcentradorTarnex.sts"), cLetraGuardada);
        }
        vDir.PGrava(QStringLiteral("ConcentradorTarnex.ini"), "[FCM1]\r\nNUMBOMBAS=4\r\n");
    }
    QByteArray FLog() const { return vDir.FLe(QFileInfo(TGenerico::FArquivoLog(QDate::currentDate())).fileName()); }

    TDiretorioTeste vDir;
};

// Concentrator 1 is the last of start-up and is always connected: without
// the component server beside the program its opening fails, and start-up
// shows the error and waits. The request to end comes then; the program is
// gone within the bound it keeps once running, and what it kept for the
// database is still there for the next start.
TEST_P(Encerramento, ARequestToEndDuringTheStartUpErrorBoxEndsTheProgramWithinTheBound)
{
    TConectorTeste conector(vDir.FCaminho(QString()));
    ASSERT_TRUE(QFile::remove(vDir.FCaminho(QStringLiteral("FcmMasterX"))));
    conector.PInicia();
    // The error box follows this entry at once, and the request to end is
    // only handled by the box's own loop.
    ASSERT_TRUE(FEspera([&] { return !conector.FEmExecucao() || FLog().contains("Device= 1"); }, 20000))
        << FVisivel(FLog());
    ASSERT_TRUE(conector.FEmExecucao()) << conector.FErros().toStdString();

    QElapsedTimer relogio;
    relogio.start();
    conector.PSinal(GetParam().vSinal);
    const bool terminou = conector.FTerminou(10000);
    const qint64 ms = relogio.elapsed();
    ASSERT_TRUE(terminou) << "still running 10 s after the request to end";
    EXPECT_LT(ms, 5000);
    EXPECT_TRUE(conector.FTerminouNormalmente()) << conector.FErros().toStdString();
    EXPECT_EQ(conector.Codigo(), 0) << conector.FErros().toStdString();
    if (!GetParam().vBancoLigado) {
        EXPECT_EQ(vDir.FLe(QStringLiteral("ConcentradorTarnex.sts")), cLetraGuardada);
    }
    std::printf("[ termino   ] %s: terminou %lld ms depois do sinal\n", GetParam().vNome, static_cast<long long>(ms));
}

INSTANTIATE_TEST_SUITE_P(Termino, Encerramento,
                         ::testing::Values(TCasoFim{"SIGTERM", SIGTERM, true},
                                           TCasoFim{"SIGHUP with the database away", SIGHUP, false}),
                         [](const auto& pInfo) {
                             std::string nome = pInfo.param.vNome;
                             for (char& c : nome)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return nome;
                         });

} // namespace
