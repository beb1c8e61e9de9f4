#pragma once

#include "ApoioBanco.h"
#include "ApoioServidorFirebird.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

// What a program of the station left: its exit code and both outputs.
struct TSaidaPrograma {
    int vCodigo = -1;
    QByteArray vSaida;
    QString vErro;
};

// Runs pPrograma (a path, or the name of one of the project's tools beside
// the tests) to its end, a minute at most.
TSaidaPrograma FRodaPrograma(const QString& pPrograma, const QStringList& pArgs,
                             const QProcessEnvironment& pAmbiente = QProcessEnvironment::systemEnvironment());

// A station tool as the station runs it: a database on a server named
// host:path in the program directory's ZelvioECF.ini, which the test's own
// attachment holds meanwhile. A test adds its rows after this SetUp.
class FerramentaNoServidor : public ::testing::Test {
protected:
    void SetUp() override;
    // --dir of the station and the day 03/11/2015, then pMais.
    QStringList FArgs(std::initializer_list<QString> pMais) const;

    TServidorFirebird vServidor;
    std::unique_ptr<TPostoTeste> vPosto;
};
