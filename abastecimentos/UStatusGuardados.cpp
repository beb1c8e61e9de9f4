/*
 * Reads and writes the saved nozzle and pump letters as text lines of three fields: kind, code and
 * letter. FLe turns each line into a TLetra, dropping any line that fails its checks. A file that
 * cannot be opened reads as no letters. PGrava rebuilds each line from FCodigo and hands the whole
 * content to TGravacaoAtomica in one call.
 */
#include "UStatusGuardados.h"

#include "UBancoDados.h"
#include "UGenerico.h"
#include "UGravacaoAtomica.h"

#include <QFile>

#include <algorithm>

namespace {

bool FSoDigitos(const QByteArray& pTexto)
{
    return std::all_of(pTexto.begin(), pTexto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::vector<TStatusGuardados::TLetra> TStatusGuardados::FLe(const QString& pCaminho)
{
    std::vector<TLetra> letras;
    QFile arquivo(pCaminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return letras;
    for (const QByteArray& linha : arquivo.readAll().split('\n')) {
        // trimmed also strips a trailing carriage return. Fields parted by two spaces split into
        // more than three parts, so that line is skipped.
        const QList<QByteArray> campos = linha.trimmed().split(' ');
        if (campos.size() != 3)
            continue;
        const bool bomba = campos[0] == "bomba";
        const QByteArray& codigo = campos[1];
        const QString letra = QString::fromLatin1(campos[2]);
        const bool valida = (bomba || campos[0] == "bico") && codigo.size() == (bomba ? 4 : 6) && FSoDigitos(codigo) &&
                            letra.size() == 1 && letra.at(0).isUpper();
        if (valida)
            letras.push_back({bomba, letra, codigo.mid(0, 2).toInt(), codigo.mid(2, 2).toInt(),
                              bomba ? 0 : codigo.mid(4, 2).toInt()});
    }
    return letras;
}

QString TStatusGuardados::TLetra::FCodigo() const
{
    return vBomba ? TGenerico::FCompletaZero(vTanque, 2) + TGenerico::FCompletaZero(vNumBomba, 2)
                  : TBancoDados::FCodigoConcentrador(vTanque, vNumBomba, vBico);
}

void TStatusGuardados::PGrava(const QString& pCaminho, const std::vector<TLetra>& pLetras)
{
    QByteArray conteudo;
    for (const TLetra& l : pLetras) {
        conteudo += (l.vBomba ? QByteArrayLiteral("bomba ") : QByteArrayLiteral("bico ")) + l.FCodigo().toLatin1() +
                    ' ' + l.vLetra.toLatin1() + '\n';
    }
    TGravacaoAtomica::PGrava(pCaminho, conteudo);
}
