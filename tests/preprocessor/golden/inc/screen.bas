#pragma once
SUB cls2
  CLS
END SUB
