#pragma once
// The number-range voiding service.
namespace fiscal {

class TFiscalNFe;

class TNFeInutilizacao {
 public:
  explicit TNFeInutilizacao(TFiscalNFe& owner) : FOwner(owner) {}

 private:
  TFiscalNFe& FOwner;
};

}  // namespace fiscal
